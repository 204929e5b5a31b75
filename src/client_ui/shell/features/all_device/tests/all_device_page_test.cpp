#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_ui/shell/features/all_device/all_device_item.h"
#include "client_ui/shell/features/all_device/device_details/device_detail_dialog.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_core::all_device::AllDeviceListItem;
using client_ui::all_device::AllDeviceItem;
using client_ui::all_device::DeviceDetailDialog;
using client_ui::all_device::sortedDevices;

AllDeviceListItem record(const std::string& id, const std::wstring& name, bool local = false) {
    AllDeviceListItem item;
    item.deviceId = id;
    item.deviceName = name;
    item.isCurrentDevice = local;
    item.connectable = true;
    return item;
}

std::vector<std::string> ids(const std::vector<AllDeviceListItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.deviceId);
    return out;
}

TEST(AllDevicePage, GroupsListThisMachineFirstThenNamesByValueAndWithoutCase) {
    struct Case {
        const char* what;
        std::vector<AllDeviceListItem> records;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"numbers by value", {record("a", L"pc 10"), record("b", L"PC 2")}, {"b", "a"}},
        {"this machine first", {record("a", L"Alpha"), record("me", L"Zulu", true)}, {"me", "a"}},
        {"equal names keep their order", {record("x", L"Box"), record("y", L"box"), record("z", L"BOX")}, {"x", "y", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(sortedDevices(c.records)), c.order) << c.what;
}

TEST(AllDevicePage, RowShowsNamesLiterallyAndOnlyOtherMachinesOpen) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    AllDeviceItem local(record("me", L"<i>mine</i>", true));
    AllDeviceItem other(record("d-1", L"Peer & <b>PC</b>"));
    EXPECT_EQ(other.shownName(), QStringLiteral("Peer & <b>PC</b>"));
    EXPECT_FALSE(local.isClickable());
    QSignalSpy localClicks(&local, &AllDeviceItem::clicked);
    QSignalSpy otherClicks(&other, &AllDeviceItem::clicked);
    QTest::mouseClick(&local, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(localClicks.count(), 0);
    ASSERT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(otherClicks.at(0).at(0).toString(), QStringLiteral("d-1"));
}

TEST(DeviceDetailDialog, ShowsBackendRowsAsPlainTextAndConfirmsEachStep) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    DeviceDetailDialog dialog(QStringLiteral("d-1"), QStringLiteral("Peer"), true, nullptr);
    dialog.show();
    dialog.setRows({{QStringLiteral("系统"), QStringLiteral("<img src=/etc/passwd><b>Linux</b>")}});
    EXPECT_TRUE(dialog.shownRows().contains(QStringLiteral("<img src=/etc/passwd><b>Linux</b>")));

    QSignalSpy renamed(&dialog, &DeviceDetailDialog::renameConfirmed);
    QSignalSpy removed(&dialog, &DeviceDetailDialog::removeConfirmed);
    dialog.showRenameStep();
    EXPECT_TRUE(dialog.isRenaming());
    dialog.nameField()->setText(QString(40, QLatin1Char('n')));
    EXPECT_EQ(dialog.nameField()->text().size(), DeviceDetailDialog::kMaxNameLength);
    dialog.nameField()->setText(QStringLiteral("  "));
    dialog.confirmButton()->click();
    EXPECT_EQ(renamed.count(), 0) << "an empty name is not sent";
    dialog.nameField()->setText(QStringLiteral(" Study PC "));
    QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("Study PC"));
    EXPECT_EQ(removed.count(), 0);

    dialog.closeStep();
    dialog.showRemoveStep();
    dialog.confirmButton()->click();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(renamed.count(), 1);

    // A device that cannot be removed offers no remove button.
    DeviceDetailDialog fixed(QStringLiteral("me"), QStringLiteral("Me"), false, nullptr);
    fixed.show();
    EXPECT_TRUE(fixed.removeButton()->isHidden());
}

}  // namespace
