// The session window's modes on a real X server with a window manager:
// full screen and back, the keep-above state the window manager applies,
// and a maximised window restored from the taskbar staying maximised.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindowStateChangeEvent>
#include <QX11Info>

#include <cstring>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = QX11Info::connection();
    // The 0 asks the server to create the atom if it does not exist yet, so a name nobody has used
    // still gives a valid atom that simply matches nothing.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    // The caller owns an xcb reply and releases it with free(), which accepts null. The atom is
    // copied out beforehand.
    free(reply);
    return found;
}

// Whether the window manager lists `state` in the window's _NET_WM_STATE.
bool hasWmState(QWidget* window, const char* state) {
    xcb_connection_t* c = QX11Info::connection();
    // Each call is a round trip to the X server, so it reads the property as it stands now and not
    // Qt's idea of the state. The limit of 64 counts 32-bit units, which means up to 64 atoms.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (!reply) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four, so 12 bytes are 3 atoms. A window without the
    // property gives 0 and the search finds nothing.
    const int count = xcb_get_property_value_length(reply) / 4;
    const xcb_atom_t wanted = atom(state);
    const bool found = std::find(atoms, atoms + count, wanted) != atoms + count;
    // Only after the search, because atoms points into the reply's own memory.
    free(reply);
    return found;
}

// Drives one real window over a recording peer in place of a live session. The window manager
// applies states in its own time, so what depends on it is polled for.
class SessionWindowModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        window_ = new VideoMainWindow("dev-1", "", 1);
        // TearDown() deletes the window, so a close during a test must not delete it first.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->becomePrimary();
        window_->setDeviceName("Office");
        auto model = std::make_shared<client_core::video::VideoModel>(
            "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
        window_->attachPresenter(std::make_shared<VideoPresenter>(model, "dev-1", "Office"));
        shared::streaming::ScreenSource screen;
        screen.id = 0;
        screen.current.width = 1920;
        screen.current.height = 1080;
        std::vector<shared::streaming::ScreenSource> remaining{screen};
        // Full screen depends on this setup: a window given neither presenter nor screens refuses
        // it, as the test with `fresh` shows.
        window_->applyScreenSources({}, remaining);
        // The 800 by 500 here is the size the full screen test expects to get back.
        window_->setGeometry(100, 100, 800, 500);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    // If SetUp() stopped at the display check, window_ is still null and the delete does nothing.
    void TearDown() override { delete window_; }

    QWidget* titleBar() const { return window_->findChild<QWidget*>("VideoContentTitle"); }

    VideoMainWindow* window_ = nullptr;
};

TEST_F(SessionWindowModesTest, FullScreenHidesTheTitleAndFillsTheScreenThenComesBack) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Pictures are taken only when ORVO_SHOT_DIR is set. They play no part in the checks, and the
    // pause gives the window time to paint.
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                             "/session_window_normal.png");
    }
    window_->switchFullScreen();
    // The window's own flag and its title bar must change within the call, so they are checked
    // without a wait. The geometry needs the window manager and is polled for.
    EXPECT_TRUE(window_->isSessionFullScreen());
    EXPECT_FALSE(titleBar()->isVisible());
    // Compared with the full screen geometry and not the available one, so space kept for panels
    // must be covered too.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->frameGeometry() == screen; }))
        << "the window manager gives it the screen";
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->contentWindow()->size() == screen.size(); }))
        << "the content fills it";
    // The size alone would also fit a window merely stretched over the screen. The property shows
    // that the window manager treats it as full screen.
    EXPECT_TRUE(hasWmState(window_, "_NET_WM_STATE_FULLSCREEN"));
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                             "/session_window_full_screen.png");
    }

    window_->switchFullScreen();
    EXPECT_FALSE(window_->isSessionFullScreen());
    EXPECT_TRUE(titleBar()->isVisible());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !hasWmState(window_, "_NET_WM_STATE_FULLSCREEN"); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->size() == QSize(800, 500); })) << "the normal size returns";
}

TEST_F(SessionWindowModesTest, FullScreenWaitsForTheScreenList) {
    VideoMainWindow fresh("dev-2", "", 1);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    fresh.switchFullScreen();
    // Both the session's own flag and Qt's window state must stay off, so a refused switch leaves
    // no half-entered mode behind.
    EXPECT_FALSE(fresh.isSessionFullScreen());
    EXPECT_FALSE(fresh.isFullScreen());
}

TEST_F(SessionWindowModesTest, KeepAboveIsAddedAndRemovedByTheWindowManager) {
    window_->setKeepAbove(true);
    // Read from the property on the server, so a request the window manager ignored would fail the
    // test.
    ASSERT_TRUE(kit_test::waitUntil([&] { return hasWmState(window_, "_NET_WM_STATE_ABOVE"); }));
    window_->setKeepAbove(false);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !hasWmState(window_, "_NET_WM_STATE_ABOVE"); }));
}

TEST_F(SessionWindowModesTest, AMaximisedWindowRestoredIntoTheNormalStateIsMaximisedAgain) {
    window_->showMaximized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isTitleBarMaximized(); }))
        << "the title bar learns of the maximised state";
    window_->showNormal();
    // Both must be off before the event is sent, or the last wait could succeed on the state left
    // over from showMaximized().
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMaximized() && !window_->isTitleBarMaximized(); }));
    // What the window manager reports when a minimised maximised window is
    // restored into the normal state.
    QWindowStateChangeEvent restored(Qt::WindowMinimized | Qt::WindowMaximized);
    // sendEvent() delivers at once and does not take ownership, so an event on the stack is fine.
    // The maximising that follows may take time and is waited for.
    QCoreApplication::sendEvent(window_, &restored);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMaximized(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
