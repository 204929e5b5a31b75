// Where a device's session window opens on a desktop of two monitors when
// it has no saved placement: on the screen the home window stands on, the
// primary only without a home window. Runs in the two-screen program.
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/office_request.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace client_ui::video_ui {
namespace {

// Returns null when the primary is the one screen there is; the caller asserts on that.
QScreen* otherThanPrimary() {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) return screen;
    }
    return nullptr;
}

TEST(SessionWindowOnTwoScreens, WithoutASavedPlacementItOpensOnTheHomeWindowsScreen) {
    if (QGuiApplication::screens().size() != 2) GTEST_SKIP() << "needs the desktop of two monitors (Xorg, root)";
    content_test::TestClientCore core("orvo-two-screen-sessions-");
    QScreen* other = otherThanPrimary();
    ASSERT_NE(other, nullptr);
    // The expected placement is computed from the available area. Were both areas equal, the two
    // cases would expect the same rectangle and could not tell the screens apart.
    ASSERT_NE(other->availableGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
    QWidget home(nullptr, Qt::FramelessWindowHint);
    home.setGeometry(QRect(other->availableGeometry().topLeft() + QPoint(40, 40), QSize(400, 300)));
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    // The first case rests on this: a window manager could have moved the home window to the other
    // monitor.
    ASSERT_EQ(home.screen(), other);

    // The two cases differ in whether the manager gets a home screen source. Each has its own
    // device id and a fresh manager, so no window of the first case can count in the second.
    const struct {
        const char* device;
        bool homeKnown;
        QScreen* expected;
    } cases[] = {
        {"dev-home", true, other},
        {"dev-no-home", false, QGuiApplication::primaryScreen()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        HomeVideoWindowManager manager;
        // The lambda keeps a reference to the home window, which is declared outside the loop and
        // so outlives each manager.
        if (c.homeKnown) manager.setHomeScreenSource([&home] { return home.screen(); });
        manager.startControlSession(content_test::officeRequest(c.device), {}, 60);
        ASSERT_EQ(manager.deviceWindows(c.device).size(), 1u);
        EXPECT_EQ(manager.deviceWindows(c.device).front()->geometry(),
                  HomeVideoWindowManager::defaultPlacement(c.expected->availableGeometry()));
    }
}

}  // namespace
}  // namespace client_ui::video_ui
