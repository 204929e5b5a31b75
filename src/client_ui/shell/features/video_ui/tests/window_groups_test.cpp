// The session windows' manager's groups of windows: a remote-assist
// partner's window is found by the partner's id or by its device's, counted
// while open, opened once, and none opens for a request it cannot connect;
// a device whose windows are closing takes no new window. No event runs:
// without a backend the sessions would end and close their windows.
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPointer>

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
    EXPECT_EQ(manager.activeRemoteAssistWindowCount(), 2);

    VideoMainWindow* first = manager.remoteAssistWindows("partner-a").front();
    manager.startRemoteAssistSession("partner-a", "Alice", assistOf("partner-a"));
    EXPECT_EQ(manager.remoteAssistWindows("partner-a"), std::vector<VideoMainWindow*>{first})
        << "a second start opens no second window";

    struct Row {
        const char* id;
        bool found;
    };
    for (const Row& row : {Row{"partner-a", true}, Row{"partner-b-device", true}, Row{"partner-c", false},
                           Row{"", false}}) {
        EXPECT_EQ(manager.activateRemoteAssistWindow(row.id), row.found) << row.id;
    }

    manager.closeRemoteAssistWindows("partner-b");
    EXPECT_FALSE(manager.activateRemoteAssistWindow("partner-b")) << "a closing partner's window is not brought back";
    EXPECT_FALSE(manager.activateRemoteAssistWindow("partner-b-device"));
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
    HomeControlSessionRequest request;
    request.deviceId = "dev-a";
    request.displayName = L"Office";
    request.remoteVersion = "4.30.0";
    request.platform = 8;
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

}  // namespace
}  // namespace client_ui::video_ui
