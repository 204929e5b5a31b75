#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ui_delegate.h"
#include "client_ui/shell/features/all_device/all_device_list.h"
#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/device_details/device_detail_dialog.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_core::all_device::AllDeviceListItem;
using client_ui::all_device::AllDeviceListView;
using client_ui::all_device::AllDeviceView;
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

// The client core's GUI thread is the test's own.
class QtUiDelegate : public client_core::IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override {
        QTimer::singleShot(static_cast<int>(delayMs), qApp, [task = std::move(task)] { task(); });
    }
    std::string uiText(int) override { return {}; }
    int screenCount() override { return 1; }
    std::string systemTimeZoneId() override { return "UTC"; }
    void showAutoSaveProgress(std::shared_ptr<client_core::clipboard::AutoSaveProgress>) override {}
};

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
        {"equal names keep their order",
         {record("x", L"Box"), record("y", L"box"), record("z", L"BOX")},
         {"x", "y", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(sortedDevices(c.records)), c.order) << c.what;
}

TEST(AllDevicePage, RowShowsNamesLiterallyAndOnlyOtherMachinesOpen) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    page.sections[0].items = {record("me", L"<i>mine</i>", true), record("d-1", L"Peer & <b>PC</b>")};
    AllDeviceListView list;
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const auto* model = list.listModel();
    ASSERT_EQ(model->rowCount(), 3) << "a header and two rows";
    EXPECT_EQ(model->rowAt(0).text, QStringLiteral("PC (2)"));
    EXPECT_EQ(model->rowAt(model->rowOf("d-1")).text, QStringLiteral("Peer & <b>PC</b>"));
    EXPECT_EQ(list.height(), list.deviceRowRect("d-1").bottom() + 1 + 8) << "the list is as high as its rows";

    QSignalSpy clicks(&list, &AllDeviceListView::clicked);
    QSignalSpy infos(&list, &AllDeviceListView::infoClicked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("me").center());
    EXPECT_EQ(clicks.count(), 0) << "this machine opens no page";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("d-1").center());
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("d-1"));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.infoButtonRect("me").center());
    ASSERT_EQ(infos.count(), 1) << "this machine has its details";
    EXPECT_EQ(infos.at(0).at(0).toString(), QStringLiteral("me"));
    EXPECT_EQ(clicks.count(), 1) << "the info button opens no page";

    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        list.grab().save(QString::fromLocal8Bit(dir) + "/all_device_rows.png");
    }
}

// A long name is cut with an ellipsis inside its 402 pixels, and this
// machine's "Local" tag follows the name as shown, wherever it ends.
TEST(AllDevicePage, LongNamesAreElidedAndTheLocalTagFollowsTheName) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    page.sections[0].items = {record("me", L"Me", true), record("long", std::wstring(200, L'W')),
                              record("me-long", std::wstring(200, L'M'), true)};
    AllDeviceListView list;
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("PC"); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QString longShown = list.shownName("long");
    EXPECT_TRUE(longShown.endsWith(QChar(0x2026))) << longShown.toStdString();
    EXPECT_EQ(list.shownName("me"), QStringLiteral("Me"));
    EXPECT_TRUE(list.localTagRect("long").isNull()) << "only this machine is tagged";

    const QRect shortRow = list.deviceRowRect("me");
    const QRect shortTag = list.localTagRect("me");
    EXPECT_LT(shortTag.left() - shortRow.left(), 120) << "right after a short name, not at the far end";
    const QRect longTag = list.localTagRect("me-long");
    const QRect longRow = list.deviceRowRect("me-long");
    EXPECT_GT(longTag.left() - longRow.left(), shortTag.left() - shortRow.left());
    EXPECT_LE(longTag.right() - longRow.left(), 514) << "clear of the info button";

    // The tag is painted where it is reported: its brand-coloured fill.
    const QImage shot = list.grab().toImage();
    const QColor fill = shot.pixelColor(shortTag.left() + 2, shortTag.center().y());
    EXPECT_GT(fill.blue(), fill.red()) << "the pale blue tag, not the white row";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + "/all_device_long_names.png");
    }
}

// A group header's button closes and opens its group's rows; the list
// keeps a closed group closed when a new list arrives, until it is cleared.
TEST(AllDevicePage, AGroupHeaderClosesAndOpensItsRows) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    using client_core::all_device::AllDeviceGroup;
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(3);
    page.sections[0].group = AllDeviceGroup::kDesktop;
    page.sections[0].items = {record("pc-1", L"PC 1"), record("pc-2", L"PC 2")};
    page.sections[1].group = AllDeviceGroup::kMobile;
    page.sections[1].items = {record("phone", L"Phone")};
    page.sections[2].group = AllDeviceGroup::kTv;
    page.sections[2].items = {record("tv", L"TV")};
    AllDeviceListView list;
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Each group's rows carry its glyph: the monitor's left edge is not the
    // phone's.
    const QImage shot = list.grab().toImage();
    const auto ink = [&](const char* id) {
        const QRect row = list.deviceRowRect(id);
        return shot.pixelColor(row.left() + 20, row.top() + 26).lightness();
    };
    EXPECT_LT(ink("pc-1"), ink("phone"));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        shot.save(QString::fromLocal8Bit(dir) + "/all_device_groups.png");
    }
    const int fullHeight = list.height();
    const int phoneTop = list.deviceRowRect("phone").top();
    const QRect desktop = list.groupButtonRect(static_cast<int>(AllDeviceGroup::kDesktop));
    ASSERT_FALSE(desktop.isNull());

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, desktop.center());
    EXPECT_TRUE(list.listModel()->isCollapsed(static_cast<int>(AllDeviceGroup::kDesktop)));
    EXPECT_LT(list.height(), fullHeight);
    EXPECT_EQ(phoneTop - list.deviceRowRect("phone").top(), fullHeight - list.height())
        << "the groups below move up by the closed rows";
    QSignalSpy clicks(&list, &AllDeviceListView::clicked);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.deviceRowRect("phone").center());
    ASSERT_EQ(clicks.count(), 1) << "the row under the pointer is the phone's, not a hidden one";
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("phone"));

    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    EXPECT_LT(list.height(), fullHeight) << "a new list keeps the group closed";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, desktop.center());
    EXPECT_EQ(list.height(), fullHeight);
    list.toggleGroup(static_cast<int>(AllDeviceGroup::kDesktop));
    list.listModel()->clear();
    list.listModel()->setPage(page, [](auto) { return QStringLiteral("Group"); });
    EXPECT_EQ(list.height(), fullHeight) << "cleared lists open again";
}

// Closing the add-device card is for good: a new list or a new page keeps
// it away.
TEST(AllDevicePage, TheAddDeviceCardStaysClosedOnceClosed) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    orvo_test::TempDir data("orvo-test-all-device-");
    orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    page.sections[0].items = {record("me", L"Me", true), record("pc", L"Study PC")};

    auto view = std::make_unique<AllDeviceView>(nullptr);
    view->show();
    view->showUserLayout();
    view->showDeviceList(page);
    auto* card = view->findChild<QWidget*>(QStringLiteral("AddDeviceWidget"));
    ASSERT_NE(card, nullptr);
    auto* close = card->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->isVisible() && close->isVisible(); }));
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        view->deviceList()->toggleGroup(0);
        view->grab().save(QString::fromLocal8Bit(dir) + "/all_device_page_card.png");
        view->deviceList()->toggleGroup(0);
    }
    Q_EMIT close->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return card->isHidden(); }));
    EXPECT_TRUE(core.configStore()->globalPreferences().addWindowHelper());
    view->showDeviceList(page);
    EXPECT_TRUE(card->isHidden()) << "a new list";

    view = std::make_unique<AllDeviceView>(nullptr);
    view->show();
    view->showUserLayout();
    view->showDeviceList(page);
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("AddDeviceWidget"))->isHidden()) << "a new page";
}

// The page turns a spinner until the first list arrives, and draws a line
// under its title only while the list is scrolled away from its top.
TEST(AllDevicePage, ASpinnerUntilTheListAndADividerWhileScrolled) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    AllDeviceView view(nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showUserLayout();
    EXPECT_TRUE(view.isLoading());
    client_core::all_device::AllDeviceListPage page;
    page.sections.resize(1);
    for (int i = 0; i < 30; ++i) page.sections[0].items.push_back(record("d" + std::to_string(i), L"PC"));
    view.showDeviceList(page);
    EXPECT_FALSE(view.isLoading());
    view.showGuestLayout();
    EXPECT_FALSE(view.isLoading()) << "guests wait for nothing";
    view.showUserLayout();
    view.showDeviceList(page);

    auto* area = view.findChild<ui_kit::VerticalScrollArea*>();
    ASSERT_NE(area, nullptr);
    const auto lineShade = [&] { return view.grab().toImage().pixelColor(300, 75).lightness(); };
    const int flat = lineShade();
    area->verticalScrollBar()->setValue(1);
    EXPECT_TRUE(view.showsTopDivider());
    EXPECT_LT(lineShade(), flat) << "a line under the title";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        area->verticalScrollBar()->setValue(200);
        view.grab().save(QString::fromLocal8Bit(dir) + "/all_device_page_scrolled.png");
    }
    area->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(view.showsTopDivider());
    EXPECT_EQ(lineShade(), flat);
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
    dialog.nameField()->setText(QString(50, QLatin1Char('n')));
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

// However long the name and however many rows the backend sends, the
// dialog stays on the screen; the rename field starts from the whole name.
TEST(DeviceDetailDialog, ALongNameAndManyRowsKeepTheDialogSmall) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const QString name = QStringLiteral("Study ") + QString(200, QLatin1Char('W'));
    DeviceDetailDialog dialog(QStringLiteral("d-1"), name, true, nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.shownName().endsWith(QChar(0x2026)));
    EXPECT_TRUE(dialog.removeButton()->isHidden()) << "removing waits for the details";
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < 300; ++i) rows.emplace_back(QStringLiteral("Row %1").arg(i), QString(80, QLatin1Char('v')));
    dialog.setRows(rows);
    EXPECT_EQ(dialog.rowsArea()->height(), DeviceDetailDialog::kMaxRowsHeight);
    EXPECT_LT(dialog.sizeHint().height(), 500);
    EXPECT_TRUE(dialog.removeButton()->isVisible());
    dialog.showRenameStep();
    EXPECT_EQ(dialog.nameField()->text(), name.left(DeviceDetailDialog::kMaxNameLength)) << "not the cut text";
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        dialog.closeStep();
        dialog.grab().save(QString::fromLocal8Bit(dir) + "/device_detail_many_rows.png");
    }
}

}  // namespace
