// The session windows' manager's groups of windows: a remote-assist
// partner's window is found by the partner's id or by its device's, counted
// while open, opened once, and none opens for a request it cannot connect;
// a device whose windows are closing takes no new window. No event runs:
// without a backend the sessions would end and close their windows.
#include "client_core/config/config_store.h"
#include "client_core/config/video_window_placement.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/office_request.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/window_placement.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace client_ui::video_ui {
namespace {

client_core::video::VideoSessionRequest assistOf(const std::string& partner) {
    client_core::video::VideoSessionRequest assist;
    assist.remoteAssist = true;
    assist.remoteAssistOptions.login.token = "room";
    assist.remoteAssistOptions.publisher_device_id = partner + "-device";
    return assist;
}

TEST(RemoteAssistWindows, APartnersWindowIsFoundByEitherIdAndCountedWhileOpen) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-assist-windows-");
    HomeVideoWindowManager manager;
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    manager.startRemoteAssistSession("partner-b", "", assistOf("partner-b"));
    ASSERT_EQ(manager.remoteAssistWindows("partner-a").size(), 1u);
    ASSERT_EQ(manager.remoteAssistWindows("partner-b").size(), 1u);
    EXPECT_EQ(manager.remoteAssistWindows("partner-a").front()->presenter()->deviceName(), "Alice");
    EXPECT_EQ(manager.remoteAssistWindows("partner-b").front()->presenter()->deviceName(), "partner-b")
        << "a partner without a name goes by its id";
    EXPECT_TRUE(manager.remoteAssistWindows("partner-a").front()->isRemoteAssistWindow());
    EXPECT_EQ(manager.activeRemoteAssistWindowCount(), 2);

    VideoMainWindow* first = manager.remoteAssistWindows("partner-a").front();
    first->showMinimized();
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    EXPECT_EQ(manager.remoteAssistWindows("partner-a"), std::vector<VideoMainWindow*>{first})
        << "a second start opens no second window";
    EXPECT_FALSE(first->isMinimized()) << "a second start brings the window back";
    first->showMinimized();

    struct Row {
        const char* id;
        bool found;
    };
    for (const Row& row : {Row{"partner-a", true}, Row{"partner-b-device", true}, Row{"partner-c", false},
                           Row{"", false}}) {
        EXPECT_EQ(manager.activateRemoteAssistWindow(row.id), row.found) << row.id;
    }
    EXPECT_FALSE(first->isMinimized()) << "activating brings the window back";
    first->hide();
    EXPECT_TRUE(manager.activateRemoteAssistWindow("partner-a"));
    EXPECT_TRUE(first->isVisible()) << "a hidden window shows again";

    manager.closeRemoteAssistWindows("partner-b");
    EXPECT_FALSE(manager.activateRemoteAssistWindow("partner-b")) << "a closing partner's window is not brought back";
    EXPECT_FALSE(manager.activateRemoteAssistWindow("partner-b-device"));
    manager.startRemoteAssistSession("partner-b", "", assistOf("partner-b"));
    ASSERT_EQ(manager.remoteAssistWindows("partner-b").size(), 1u) << "no second window while it closes";
    EXPECT_FALSE(manager.remoteAssistWindows("partner-b").front()->isVisible())
        << "the closing window is not brought back";
    EXPECT_EQ(manager.activeRemoteAssistWindowCount(), 1) << "a closing partner's window no longer counts";
    EXPECT_TRUE(manager.activateRemoteAssistWindow("partner-a"));
}

TEST(RemoteAssistWindows, NoWindowOpensForARequestItCannotConnect) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-assist-refused-");
    HomeVideoWindowManager manager;
    client_core::video::VideoSessionRequest failed = assistOf("partner-a");
    failed.remoteAssistOptions.code = 3;
    manager.startRemoteAssistSession("partner-a", "Alice", failed);
    client_core::video::VideoSessionRequest noDevice = assistOf("partner-b");
    noDevice.remoteAssistOptions.publisher_device_id.clear();
    manager.startRemoteAssistSession("partner-b", "Bob", noDevice);
    manager.startRemoteAssistSession("", "Carol", assistOf("partner-c"));
    EXPECT_TRUE(manager.remoteAssistWindows("partner-a").empty());
    EXPECT_TRUE(manager.remoteAssistWindows("partner-b").empty());
    EXPECT_TRUE(manager.remoteAssistWindows("").empty());
    EXPECT_EQ(manager.activeRemoteAssistWindowCount(), 0);
}

// While a device's windows close, a new start of its session neither opens
// a window nor brings the closing one back, and no tab tears off into a
// window of its own.
TEST(SessionWindowGroups, ADeviceWhoseWindowsCloseTakesNoNewWindow) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-closing-group-");
    HomeVideoWindowManager manager;
    const HomeControlSessionRequest request = content_test::officeRequest("dev-a");
    manager.startControlSession(request, {}, 60);
    ASSERT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    const QPointer<VideoMainWindow> window = manager.deviceWindows("dev-a").front();
    std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
    window->applyScreenSources({}, screens);

    manager.closeDeviceWindows("dev-a", false);
    ASSERT_TRUE(window) << "the window goes once its session has stopped";
    ASSERT_FALSE(window->isVisible());
    manager.startControlSession(request, {}, 60);
    EXPECT_EQ(manager.deviceWindows("dev-a"), std::vector<VideoMainWindow*>{window.data()}) << "no second window";
    EXPECT_FALSE(window->isVisible()) << "the closing window is not brought back";
    EXPECT_EQ(window->onTabDraggedOut(2, QPoint(300, 300)), nullptr) << "no torn-off window of a closing device";
    EXPECT_EQ(manager.deviceWindows("dev-a").size(), 1u);
}

// A partner's window opens at the default place: saved placements are
// asked for only by devices.
TEST(RemoteAssistWindows, APartnersWindowAsksForNoSavedPlacement) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-assist-placement-");
    HomeVideoWindowManager manager;
    std::vector<std::string> asked;
    manager.setPlacementStore(
        [&asked](const std::string& id) {
            asked.push_back(id);
            return std::optional<SavedWindowGeometry>();
        },
        [](const std::string&) { return true; });
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    ASSERT_EQ(manager.remoteAssistWindows("partner-a").size(), 1u);
    EXPECT_TRUE(asked.empty()) << asked.front();
    manager.startControlSession(content_test::officeRequest("dev-a"), {}, 60);
    EXPECT_EQ(asked, std::vector<std::string>{"dev-a"});
    ASSERT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    EXPECT_FALSE(manager.deviceWindows("dev-a").front()->isRemoteAssistWindow());
}

// A device's window opens where the user's settings file says its last
// window was, when that still fits a screen; a placement that fits none is
// removed from the file and the window opens at the default.
TEST(SessionWindowGroups, ADevicesWindowOpensAtThePlacementTheSettingsFileKeeps) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-saved-placement-");
    const client_core::config::UserSettingsFile file(client_core::ClientCore::instance()->configStore()->userSettingsFile());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* device;
        int screenRight;
        bool restored;
    } cases[] = {
        {"dev-a", screen.right(), true},
        {"dev-b", screen.right() + 1, false},  // a screen this desktop lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        client_core::config::VideoWindowPlacement saved;
        saved.x = available.left() + 30;
        saved.y = available.top() + 40;
        saved.width = 700;
        saved.height = 500;
        saved.contentWidth = 700;
        saved.contentHeight = 460;
        saved.screenLeft = screen.left();
        saved.screenTop = screen.top();
        saved.screenRight = c.screenRight;
        saved.screenBottom = screen.bottom();
        client_core::config::writeVideoWindowPlacement(file, c.device, saved);
        ASSERT_TRUE(client_core::config::readVideoWindowPlacement(file, c.device).has_value());

        HomeVideoWindowManager manager;
        manager.startControlSession(content_test::officeRequest(c.device), {}, 60);
        ASSERT_EQ(manager.deviceWindows(c.device).size(), 1u);
        const QRect placed = manager.deviceWindows(c.device).front()->geometry();
        if (c.restored) {
            EXPECT_EQ(placed, QRect(saved.x, saved.y, 700, 500));
            EXPECT_TRUE(client_core::config::readVideoWindowPlacement(file, c.device).has_value());
        } else {
            EXPECT_EQ(placed, HomeVideoWindowManager::defaultPlacement(available));
            EXPECT_FALSE(client_core::config::readVideoWindowPlacement(file, c.device).has_value())
                << "a placement that fits no screen stays in the file";
        }
    }
}

// A device whose connection the home page made already keeps it as it is:
// the request's name and platform are for a connection made for it.
TEST(SessionWindowGroups, ADeviceTheHomePageKnowsKeepsItsConnection) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-known-device-");
    client_core::model::ModelContext* context = client_core::ClientCore::instance()->modelContext();
    ASSERT_TRUE(context);
    const auto known = context->ensureControlConnectionModel("dev-a", 8, "Office").lock();
    ASSERT_TRUE(known);
    HomeVideoWindowManager manager;
    HomeControlSessionRequest request = content_test::officeRequest("dev-a");
    request.auxName = "Second tab";
    request.platform = 1;
    manager.startControlSession(request, {}, 60);
    ASSERT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    EXPECT_EQ(context->findConnectionModel("dev-a", false), known);
    EXPECT_EQ(known->deviceName(), "Office");
    EXPECT_EQ(known->platform(), 8);
}

// Each window of a group leaves it on its own: deleting a torn-off window
// keeps the one it came from listed.
TEST(SessionWindowGroups, AWindowGoneLeavesTheRestOfItsGroup) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-group-member-gone-");
    HomeVideoWindowManager manager;
    manager.startControlSession(content_test::officeRequest("dev-a"), {}, 60);
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    for (VideoMainWindow* source :
         {manager.deviceWindows("dev-a").front(), manager.remoteAssistWindows("partner-a").front()}) {
        std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
        source->applyScreenSources({}, screens);
        const QPointer<VideoMainWindow> clone = source->onTabDraggedOut(2, QPoint(300, 300));
        ASSERT_TRUE(clone);
        delete clone.data();
    }
    EXPECT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    EXPECT_EQ(manager.remoteAssistWindows("partner-a").size(), 1u);
    EXPECT_TRUE(manager.activateRemoteAssistWindow("partner-a-device")) << "the torn-off tab kept the partner's device";
}

// Closing all closes every device's and every partner's windows; releasing
// all lets go of every window whose session stopped, and stops the render of
// a window still open before letting go of it.
TEST(SessionWindowGroups, ClosingOrReleasingAllReachesEveryGroup) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-close-all-");
    HomeVideoWindowManager manager;
    for (const char* id : {"dev-a", "dev-b"}) manager.startControlSession(content_test::officeRequest(id), {}, 60);
    for (const char* partner : {"partner-a", "partner-b"}) {
        manager.startRemoteAssistSession(partner, "Partner", assistOf(partner));
    }
    std::vector<QPointer<VideoMainWindow>> devices;
    for (const char* id : {"dev-a", "dev-b"}) {
        ASSERT_EQ(manager.deviceWindows(id).size(), 1u) << id;
        devices.emplace_back(manager.deviceWindows(id).front());
    }
    ASSERT_EQ(manager.activeRemoteAssistWindowCount(), 2);
    EXPECT_TRUE(manager.closeAllRemoteAssistWindows());
    EXPECT_EQ(manager.activeRemoteAssistWindowCount(), 0);
    EXPECT_TRUE(devices[0]->isVisible() && devices[1]->isVisible()) << "the devices' windows stay";
    EXPECT_TRUE(manager.closeAllDeviceWindows());
    for (const QPointer<VideoMainWindow>& window : devices) EXPECT_FALSE(window && window->isVisible());

    manager.startControlSession(content_test::officeRequest("dev-c"), {}, 60);
    ASSERT_EQ(manager.deviceWindows("dev-c").size(), 1u);
    const QPointer<VideoMainWindow> open = manager.deviceWindows("dev-c").front();
    ASSERT_FALSE(open->videoWidget()->isStopped());
    std::vector<QPointer<VideoMainWindow>> all = devices;
    all.push_back(open);
    for (const char* partner : {"partner-a", "partner-b"}) {
        for (VideoMainWindow* window : manager.remoteAssistWindows(partner)) all.emplace_back(window);
    }
    EXPECT_TRUE(manager.releaseAllWindows());
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->videoWidget()->isStopped()) << "an open window is let go of with its render running";
    for (const char* id : {"dev-a", "dev-b", "dev-c"}) EXPECT_TRUE(manager.deviceWindows(id).empty()) << id;
    for (const char* partner : {"partner-a", "partner-b"}) {
        EXPECT_TRUE(manager.remoteAssistWindows(partner).empty()) << partner;
    }
    for (const QPointer<VideoMainWindow>& window : all) delete window.data();
}

// The manager goes with its windows: each device's and partner's window is
// deleted with it.
TEST(SessionWindowGroups, TheManagerTakesItsWindowsWithIt) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-manager-gone-");
    auto manager = std::make_unique<HomeVideoWindowManager>();
    manager->startControlSession(content_test::officeRequest("dev-a"), {}, 60);
    manager->startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    ASSERT_EQ(manager->deviceWindows("dev-a").size(), 1u);
    ASSERT_EQ(manager->remoteAssistWindows("partner-a").size(), 1u);
    const QPointer<VideoMainWindow> device = manager->deviceWindows("dev-a").front();
    const QPointer<VideoMainWindow> partner = manager->remoteAssistWindows("partner-a").front();
    manager.reset();
    EXPECT_TRUE(device.isNull());
    EXPECT_TRUE(partner.isNull());
}

// The boss key is about to hide the client: every session window drops its
// toast (a window of its own), a remote-assist partner's too.
TEST(SessionWindowGroups, TheBossKeyTakesTheToastOfEveryWindow) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-boss-key-");
    HomeVideoWindowManager manager;
    manager.startControlSession(content_test::officeRequest("dev-a"), {}, 60);
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    ASSERT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    ASSERT_EQ(manager.remoteAssistWindows("partner-a").size(), 1u);
    for (VideoMainWindow* window :
         {manager.deviceWindows("dev-a").front(), manager.remoteAssistWindows("partner-a").front()}) {
        ASSERT_TRUE(window->showToast(0, "notice", QString(), 3));
    }
    manager.onBossKeyAboutToHide();
    EXPECT_EQ(manager.deviceWindows("dev-a").front()->currentToast(), nullptr);
    EXPECT_EQ(manager.remoteAssistWindows("partner-a").front()->currentToast(), nullptr);
}

}  // namespace
}  // namespace client_ui::video_ui
