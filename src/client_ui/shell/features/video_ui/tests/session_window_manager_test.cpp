// The session windows' manager as the home page uses it, over a real
// session with a controlled side of its own: a second start of a device's
// session brings its window back (in view-only mode when asked), the home
// page's changes of the device reach the window, the device's saved
// placement is used only while it fits, and closing the device closes its
// window.
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/tests/peer_session_fixture.h"
#include "client_ui/shell/features/video_ui/window_placement.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace client_ui::video_ui {
namespace {

using peer_session::kDeviceId;

class SessionWindowManagerTest : public peer_session::PeerSessionTest {
protected:
    // The primary screen's edges, as the placement store saves them.
    static SavedWindowGeometry onThePrimaryScreen(int64_t x, int64_t y, int64_t w, int64_t h) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return SavedWindowGeometry{x, y, w, h, w, h - 40, screen.left(), screen.top(), screen.right(), screen.bottom()};
    }
    void useSavedPlacement(std::optional<SavedWindowGeometry> saved) {
        manager_->setPlacementStore(
            [this, saved](const std::string& deviceId) {
                loaded_.push_back(deviceId);
                return saved;
            },
            [this](const std::string& deviceId) {
                cleared_.push_back(deviceId);
                return true;
            });
    }
    QRect defaultPlace() const {
        return HomeVideoWindowManager::defaultPlacement(QGuiApplication::primaryScreen()->availableGeometry());
    }

    std::vector<std::string> loaded_;
    std::vector<std::string> cleared_;
};

TEST_F(SessionWindowManagerTest, ASecondStartBringsTheWindowBackAndTheDevicesChangesReachIt) {
    QPointer<VideoMainWindow> window = openSession();
    ASSERT_TRUE(window) << "no session with the peer";
    ASSERT_FALSE(window->presenter()->isViewingMode());
    HomeControlSessionRequest plain;
    plain.deviceId = kDeviceId;
    manager_->startControlSession(plain, {}, 60);
    EXPECT_FALSE(window->presenter()->isViewingMode()) << "a start without view-only mode keeps control";

    window->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::iconifiedByWindowManager(*window); }));
    HomeControlSessionRequest again;
    again.deviceId = kDeviceId;
    again.displayName = L"Office PC";
    again.viewMode = true;
    manager_->startControlSession(again, {}, 60);
    EXPECT_EQ(manager_->deviceWindows(kDeviceId), std::vector<VideoMainWindow*>{window.data()}) << "no second window";
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window->isMinimized() && window->isVisible(); }));
    EXPECT_TRUE(window->presenter()->isViewingMode()) << "the existing session goes view-only";

    manager_->updateDeviceWindows(kDeviceId, "Lab PC", "4.50.0", false);
    // The session takes the new name (its windows' titles follow once the
    // peer lists a primary screen, which this peer does not).
    EXPECT_EQ(window->presenter()->deviceName(), "Lab PC");
    EXPECT_EQ(window->peerVersion(), "4.30.0") << "the version did not change";
    manager_->updateDeviceWindows(kDeviceId, "Lab PC", "4.50.0", true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->peerVersion() == "4.50.0"; }));

    QPointer<ui_kit::ToastWidget> shown = window->showToast(0, "hello", QString(), 30);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown && shown->isVisible(); }));
    manager_->onBossKeyAboutToHide();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !shown || !shown->isVisible(); })) << "the boss key drops the toast";

    manager_->closeDeviceWindows("another-device", true);
    EXPECT_TRUE(window && window->isVisible()) << "another device's close";
    manager_->closeDeviceWindows(kDeviceId, true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); }, 20000)) << "the window stays";
    EXPECT_TRUE(manager_->deviceWindows(kDeviceId).empty());
}

TEST_F(SessionWindowManagerTest, ASessionAskedForViewOnlyOpensViewOnly) {
    QPointer<VideoMainWindow> window = openSession(true);
    ASSERT_TRUE(window) << "no session with the peer";
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->presenter()->isViewingMode(); }));
}

// The video mode the user chose for the device last time (original size
// here) is the one the new session starts in.
TEST_F(SessionWindowManagerTest, ASessionStartsInTheVideoModeLastChosenForTheDevice) {
    core_->configStore()->userDevicePreferences().setAdaptMode(kDeviceId, 0);
    QPointer<VideoMainWindow> window = openSession();
    ASSERT_TRUE(window) << "no session with the peer";
    EXPECT_EQ(window->presenter()->videoMode(), 0);
}

TEST_F(SessionWindowManagerTest, ASavedPlacementThatFitsIsWhereTheWindowOpens) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect saved(available.left() + 40, available.top() + 30, 700, 500);
    useSavedPlacement(onThePrimaryScreen(saved.x(), saved.y(), saved.width(), saved.height()));
    QPointer<VideoMainWindow> window = openSession();
    ASSERT_TRUE(window) << "no session with the peer";
    EXPECT_EQ(loaded_, std::vector<std::string>{kDeviceId});
    EXPECT_TRUE(cleared_.empty());
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->geometry() == saved; }))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x"
        << window->height();
}

TEST_F(SessionWindowManagerTest, APlacementThatNoLongerFitsIsForgottenForTheDefault) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    useSavedPlacement(onThePrimaryScreen(available.right() - 100, available.top(), 700, 500));
    QPointer<VideoMainWindow> window = openSession();
    ASSERT_TRUE(window) << "no session with the peer";
    EXPECT_EQ(cleared_, std::vector<std::string>{kDeviceId});
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->geometry() == defaultPlace(); }))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x"
        << window->height();
}

TEST_F(SessionWindowManagerTest, AnIncompletePlacementIsClearedAndTheDefaultUsed) {
    useSavedPlacement(std::nullopt);
    QPointer<VideoMainWindow> window = openSession();
    ASSERT_TRUE(window) << "no session with the peer";
    EXPECT_EQ(cleared_, std::vector<std::string>{kDeviceId});
    EXPECT_TRUE(kit_test::waitUntil([&] { return window->geometry() == defaultPlace(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
