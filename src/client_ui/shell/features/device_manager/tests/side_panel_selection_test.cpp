// The selection strip: a click slides it from the selected row to the
// clicked one before the page is asked for, and panel data that arrives
// meanwhile waits until it has landed.

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "client_ui/shell/features/device_manager/device_leaf_item.h"
#include "client_ui/shell/features/device_manager/tests/panel_fixture.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace {

using client::theme::ThemeColorToken;
using client_core::navigation::HomeNavigationKind;
using client_core::navigation::HomeNavigationRequest;
using client_ui::device_manager::DeviceLeafItem;
using client_ui::device_manager::DeviceManagerView;
using panel_test::device;
using panel_test::Panel;

HomeNavigationRequest devicePage(const std::string& id) {
    HomeNavigationRequest route;
    route.kind = HomeNavigationKind::DeviceDetail;
    route.deviceId = id;
    return route;
}

HomeNavigationRequest allDevicesPage() {
    HomeNavigationRequest route;
    route.kind = HomeNavigationKind::AllDevice;
    return route;
}

// Whether the row's strip is painted: the brand colour on the row's left edge.
bool stripShown(QWidget* view, QWidget* row) {
    const QImage shot = view->grab().toImage();
    const QColor brand = ui_kit::themeColor(ThemeColorToken::kFillBrand);
    const QColor seen(shot.pixel(row->mapTo(view, QPoint(5, row->height() / 2))));
    return std::abs(seen.red() - brand.red()) + std::abs(seen.green() - brand.green()) +
               std::abs(seen.blue() - brand.blue()) <
           40;
}

// The presenter's rows for these devices and the all-devices entry.
std::vector<client_core::navigation_panel::HomeNavigationPanelItem> panelList(const std::vector<std::string>& ids) {
    using client_core::navigation_panel::HomeNavigationPanelItem;
    std::vector<HomeNavigationPanelItem> items;
    for (const auto& id : ids) {
        HomeNavigationPanelItem item;
        item.id = id;
        item.title = id;
        item.connectionState = 1;
        item.platform = 8;
        items.push_back(item);
    }
    HomeNavigationPanelItem all;
    all.kind = client_core::navigation_panel::HomeNavigationPanelItemKind::AllDevices;
    all.id = "allDeviceId";
    items.push_back(all);
    return items;
}

// Rows of the panel now selected, the settings row included.
std::vector<QString> selectedRows(DeviceManagerView& view) {
    std::vector<QString> selected;
    for (DeviceLeafItem* row : view.scene()->myDeviceRows()) {
        if (row->isSelected()) selected.push_back(row->itemId());
    }
    if (view.settingsItem()->isSelected()) selected.push_back(QStringLiteral("settings"));
    return selected;
}

struct TwoDevices : Panel {
    DeviceLeafItem* alpha = nullptr;
    DeviceLeafItem* beta = nullptr;

    bool ready() {
        if (!publish({device("d-a", L"Alpha"), device("d-b", L"Beta")})) return false;
        alpha = view.scene()->deviceRow("d-a");
        beta = view.scene()->deviceRow("d-b");
        view.setCurrentRoute(devicePage("d-a"));
        return QTest::qWaitForWindowExposed(&view) && alpha->isSelected() && idle();
    }
    bool idle() {
        return kit_test::waitUntil([&] { return !view.scene()->isBusy(); });
    }
};

TEST(SidePanelSelection, TheStripSlidesToTheClickedRowBeforeItsPageIsAskedFor) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TwoDevices panel;
    ASSERT_TRUE(panel.ready());
    EXPECT_TRUE(stripShown(&panel.view, panel.alpha));
    EXPECT_FALSE(stripShown(&panel.view, panel.beta));

    std::vector<bool> selectedWhenAsked;
    QObject::connect(&panel.view, &DeviceManagerView::navigationRequested, &panel.view,
                     [&] { selectedWhenAsked.push_back(panel.beta->isSelected()); });
    QTest::mouseClick(panel.beta, Qt::LeftButton, {}, QPoint(60, 18));
    EXPECT_TRUE(panel.alpha->isSelected()) << "the strip starts from the selected row";
    // The old row's strip stretches towards the new row first.
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel.alpha->stripLength() > 0; }));
    EXPECT_TRUE(selectedWhenAsked.empty());
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel.beta->isSelected(); }));
    EXPECT_FALSE(panel.alpha->isSelected());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !selectedWhenAsked.empty(); }));
    EXPECT_EQ(selectedWhenAsked, std::vector<bool>{true});
    ASSERT_TRUE(panel.idle());
    EXPECT_TRUE(stripShown(&panel.view, panel.beta));
    EXPECT_FALSE(stripShown(&panel.view, panel.alpha));
    panel_test::shoot(&panel.view, "side_panel_strip_moved.png");

    // The settings row below the scene shares the strip.
    QTest::mouseClick(panel.view.settingsItem(), Qt::LeftButton, {}, QPoint(60, 18));
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel.view.settingsItem()->isSelected(); }));
    EXPECT_EQ(selectedRows(panel.view), std::vector<QString>{QStringLiteral("settings")});
    ASSERT_TRUE(panel.idle());
    EXPECT_TRUE(stripShown(&panel.view, panel.view.settingsItem()));
    EXPECT_FALSE(stripShown(&panel.view, panel.beta));
}

// The presenter answers a click with fresh panel data while the strip still
// slides; applied at once it would be undone when the strip lands.
TEST(SidePanelSelection, PanelDataDuringAClickWaitsUntilTheStripHasLanded) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        const char* name;
        std::vector<HomeNavigationRequest> routes;  // shown while the strip slides
        QString selected;                           // the one row selected in the end
    } cases[] = {
        {"the clicked row's page", {devicePage("d-b")}, QStringLiteral("d-b")},
        {"the latest of several",
         {devicePage("d-b"), devicePage("d-a"), allDevicesPage()},
         QStringLiteral("allDeviceId")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDevices panel;
        ASSERT_TRUE(panel.ready());
        QTest::mouseClick(panel.beta, Qt::LeftButton, {}, QPoint(60, 18));
        ASSERT_TRUE(panel.view.scene()->isBusy());
        for (const auto& route : c.routes) panel.view.setCurrentRoute(route);
        EXPECT_EQ(selectedRows(panel.view), std::vector<QString>{QStringLiteral("d-a")}) << "held back";
        ASSERT_TRUE(panel.idle());
        ASSERT_TRUE(kit_test::waitUntil([&] { return selectedRows(panel.view) == std::vector<QString>{c.selected}; }))
            << "selected: " << selectedRows(panel.view).size();
        EXPECT_TRUE(stripShown(&panel.view, panel.view.scene()->deviceRow(c.selected)));
    }
}

// A device list that arrives while the strip slides would move or delete
// rows under it: the latest list is applied once the strip has landed, and
// the clicked row keeps its selection and asks for its page.
TEST(SidePanelSelection, ADeviceListDuringAClickWaitsUntilTheStripHasLanded) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TwoDevices panel;
    ASSERT_TRUE(panel.ready());
    auto* scene = panel.view.scene();
    QSignalSpy navigation(&panel.view, &DeviceManagerView::navigationRequested);
    QTest::mouseClick(panel.beta, Qt::LeftButton, {}, QPoint(60, 18));
    scene->setMyDevices(panelList({"d-a", "d-b", "d-c"}));
    scene->setMyDevices(panelList({"d-b", "d-c", "d-d"}));
    EXPECT_EQ(scene->deviceRow("d-c"), nullptr) << "not while the strip slides";
    EXPECT_EQ(scene->deviceRow("d-a"), panel.alpha);
    ASSERT_TRUE(kit_test::waitUntil([&] { return scene->deviceRow("d-d") != nullptr; }));
    EXPECT_EQ(scene->deviceRow("d-a"), nullptr) << "the latest list";
    EXPECT_EQ(scene->deviceRow("d-b"), panel.beta);
    EXPECT_TRUE(panel.beta->isSelected());
    ASSERT_TRUE(kit_test::waitUntil([&] { return navigation.count() == 1; }));
    EXPECT_EQ(navigation.at(0).at(0).value<HomeNavigationRequest>().deviceId, "d-b");
    EXPECT_EQ(scene->myDeviceRows().size(), 4u);
    EXPECT_EQ(scene->deviceRow("d-d")->y(), 80);
}

// A refreshed list sends the panel to its default item only when the
// selected device has left it; the home content (played here) shows each
// page asked for and reports it back, as it does in the window.
TEST(SidePanelSelection, OnlyALeavingSelectedDeviceSendsThePanelToItsDefaultItem) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TwoDevices panel;
    ASSERT_TRUE(panel.ready());
    std::vector<HomeNavigationRequest> asked;
    QObject::connect(&panel.view, &DeviceManagerView::navigationRequested, &panel.view,
                     [&](const HomeNavigationRequest& request) {
                         asked.push_back(request);
                         panel.view.setCurrentRoute(request);
                     });
    struct Step {
        const char* name;
        std::optional<HomeNavigationRequest> shown;  // the page shown before the refresh
        std::vector<panel_test::MyDeviceInfo> list;
        std::vector<std::string> asked;  // device ids of the pages asked for
        QString selected;
    } steps[] = {
        {"a device joins", {}, {device("d-a", L"Alpha"), device("d-b", L"Beta"), device("d-c", L"Gamma")}, {}, "d-a"},
        {"another device leaves", {}, {device("d-a", L"Alpha"), device("d-c", L"Gamma")}, {}, "d-a"},
        {"the selected device leaves", {}, {device("d-c", L"Gamma")}, {"d-c"}, "d-c"},
        {"all devices shown, the list shrinks to it alone", allDevicesPage(), {}, {}, "allDeviceId"},
        {"all devices shown alone, a device joins", {}, {device("d-a", L"Alpha")}, {}, "allDeviceId"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        asked.clear();
        if (step.shown) panel.view.setCurrentRoute(*step.shown);
        ASSERT_TRUE(panel.publish(step.list));
        QCoreApplication::processEvents();
        std::vector<std::string> ids;
        for (const auto& request : asked) ids.push_back(request.deviceId);
        EXPECT_EQ(ids, step.asked);
        EXPECT_EQ(selectedRows(panel.view), std::vector<QString>{step.selected});
    }
    EXPECT_TRUE(panel.idle());
    EXPECT_TRUE(stripShown(&panel.view, panel.view.scene()->deviceRow(QStringLiteral("allDeviceId"))));
}

// A device that leaves while the strip slides to its row is not opened:
// the waiting list's refresh sends the panel to its default item, and that
// is the one page asked for, also when the click's lock has already run
// out (a short lock here, a late strip under load).
TEST(SidePanelSelection, AClickedDeviceThatLeavesDuringItsStripIsNotOpened) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    TwoDevices panel;
    ASSERT_TRUE(panel.ready());
    std::vector<std::string> asked;
    QObject::connect(&panel.view, &DeviceManagerView::navigationRequested, &panel.view,
                     [&](const HomeNavigationRequest& request) {
                         asked.push_back(request.deviceId);
                         panel.view.setCurrentRoute(request);
                     });
    panel.beta->setAnimationDuration(1);
    QTest::mouseClick(panel.beta, Qt::LeftButton, {}, QPoint(60, 18));
    panel.view.scene()->setMyDevices(panelList({"d-a"}));
    EXPECT_EQ(panel.view.scene()->deviceRow("d-b"), panel.beta) << "the list waits for the strip";
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel.view.scene()->deviceRow("d-b") == nullptr; }));
    ASSERT_TRUE(panel.idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, std::vector<std::string>{"d-a"});
    EXPECT_EQ(selectedRows(panel.view), std::vector<QString>{QStringLiteral("d-a")});
}

}  // namespace
