// Capturing the pointer for the remote side on a real X server: the grab
// and the raw relative motion read while it is held, the mouse modes of
// the render surface in a session window, and presenter commands that wait
// for the mouse buttons to go up.
#include <gtest/gtest.h>

#include <QCursor>
#include <QPlatformSurfaceEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>
#include <cmath>
#include <cstdlib>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/input/video_x11_pointer_capture.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "zodizazuvov/zodizazuvov.h"

namespace client_ui::video_ui {
namespace {

void movePointerTo(QPoint global) {
    const std::string command = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y());
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Whether some client holds the X pointer grab, as another client finds
// (at the end of the file, below X11's macros).
bool pointerGrabbedOnServer();

TEST(PointerCapture, RawMotionIsReadOnlyWhileGrabbedAndFractionsAddUp) {
    ASSERT_TRUE(kit_test::display());
    QWidget widget;
    widget.setGeometry(50, 50, 300, 200);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    std::vector<QPoint> deltas;
    input::VideoX11PointerCapture capture(QX11Info::display(), widget.winId(), &widget,
                                          [&](int dx, int dy) { deltas.emplace_back(dx, dy); });
    ASSERT_TRUE(capture.isAvailable());

    ASSERT_EQ(std::system("xdotool mousemove_relative -- 9 9"), 0);
    QTest::qWait(50);
    EXPECT_TRUE(deltas.empty()) << "motion before the grab is not delivered";

    ASSERT_TRUE(capture.grab());
    EXPECT_TRUE(capture.grab()) << "a grab already held";
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 7 -4"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !deltas.empty(); }));
    EXPECT_EQ(deltas.back(), QPoint(7, -4));
    // A second move behind the first: each arrives once, though the X server
    // reports raw motion for the physical device and the pointer it drives.
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 2 3"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return deltas.back() == QPoint(2, 3); }));
    EXPECT_EQ(deltas, (std::vector<QPoint>{{7, -4}, {2, 3}}));

    deltas.clear();
    capture.accumulate(0.4, 0);
    EXPECT_TRUE(deltas.empty()) << "less than a pixel waits";
    capture.accumulate(0.7, 0);
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0], QPoint(1, 0));
    capture.accumulate(-0.1, 0.6);
    EXPECT_EQ(deltas.size(), 1u) << "less than a pixel on either axis waits";
    capture.accumulate(1.5, -2.7);
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[1], QPoint(1, -2)) << "each axis keeps its own fraction, truncated toward zero";
    capture.accumulate(0, 1e9);
    EXPECT_EQ(deltas.back(), QPoint(0, 32768)) << "one delivery never jumps further";
    capture.accumulate(-1e9, 0);
    EXPECT_EQ(deltas.back(), QPoint(-32768, 0)) << "one delivery never jumps further";

    // A new grab starts from whole pixels: the fraction left at the release
    // does not add to the next one's motion.
    deltas.clear();
    capture.accumulate(0.6, 0.6);
    EXPECT_TRUE(pointerGrabbedOnServer());
    EXPECT_TRUE(capture.release());
    EXPECT_FALSE(capture.isGrabbed());
    EXPECT_FALSE(pointerGrabbedOnServer()) << "the release lets the X server's pointer go";
    ASSERT_TRUE(capture.grab());
    capture.accumulate(0.6, 0.6);
    EXPECT_TRUE(deltas.empty()) << "the fraction of the earlier grab was kept";
    // Nor does motion that came while the earlier grab was held but was
    // read only once it had ended.
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 5 5"), 0);
    EXPECT_TRUE(capture.release());
    ASSERT_TRUE(capture.grab());
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 1 1"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !deltas.empty(); }));
    EXPECT_EQ(deltas, (std::vector<QPoint>{{1, 1}}));

    widget.hide();
    EXPECT_FALSE(capture.isGrabbed()) << "hiding the surface lets the pointer go";
    EXPECT_TRUE(capture.release()) << "nothing held is let go of at once";

    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    input::VideoX11PointerCapture foreign(QX11Info::display(), other.winId() + 1, &other, nullptr);
    EXPECT_FALSE(foreign.grab()) << "only the surface's own window is grabbed";
    EXPECT_FALSE(input::VideoX11PointerCapture(QX11Info::display(), 0, &other, nullptr).isAvailable())
        << "no window";
    {
        // A capture that goes while it holds the pointer lets it go.
        input::VideoX11PointerCapture held(QX11Info::display(), other.winId(), &other, nullptr);
        ASSERT_TRUE(held.grab());
        ASSERT_TRUE(pointerGrabbedOnServer());
    }
    EXPECT_FALSE(pointerGrabbedOnServer());
    EXPECT_EQ(input::queryPrimaryButtonState(nullptr), 0) << "no display, no state";
    EXPECT_EQ(input::queryPrimaryButtonState(QX11Info::display()), 0x100) << "the first button reads up";
    ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
    EXPECT_TRUE(kit_test::waitUntil([] { return input::queryPrimaryButtonState(QX11Info::display()) == 0x101; }))
        << "the first button reads down";
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    EXPECT_TRUE(kit_test::waitUntil([] { return input::queryPrimaryButtonState(QX11Info::display()) == 0x100; }));
}

// While the capture holds the pointer, the pointer cannot leave the
// surface's window.
TEST(PointerCapture, TheHeldPointerStaysInTheSurfacesWindow) {
    ASSERT_TRUE(kit_test::display());
    QWidget window;
    window.setGeometry(50, 50, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    input::VideoX11PointerCapture capture(QX11Info::display(), window.winId(), &window, nullptr);
    movePointerTo(window.geometry().center());
    ASSERT_TRUE(capture.grab());
    movePointerTo({1000, 900});
    EXPECT_TRUE(window.frameGeometry().contains(QCursor::pos())) << QCursor::pos().x() << "," << QCursor::pos().y();
    capture.release();
    movePointerTo({1000, 900});
    EXPECT_EQ(QCursor::pos(), QPoint(1000, 900)) << "let go, it moves freely";
}

// The grab goes with the surface's native window: a new window id, a
// surface about to go or the widget's destruction lets the pointer go; a
// surface being made, or a move, keeps it.
TEST(PointerCapture, TheGrabEndsWithTheSurfacesNativeWindow) {
    ASSERT_TRUE(kit_test::display());
    QWidget widget;
    widget.setGeometry(50, 50, 300, 200);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    input::VideoX11PointerCapture capture(QX11Info::display(), widget.winId(), &widget, [](int, int) {});
    ASSERT_TRUE(capture.isAvailable());
    QPlatformSurfaceEvent created(QPlatformSurfaceEvent::SurfaceCreated);
    QPlatformSurfaceEvent going(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
    QEvent newId(QEvent::WinIdChange);
    QEvent destroyed(QEvent::Destroy);
    QEvent moved(QEvent::Move);
    const struct {
        const char* name;
        QEvent* event;
        bool kept;
    } cases[] = {{"a surface made", &created, true},
                 {"a move", &moved, true},
                 {"a surface going", &going, false},
                 {"a new window id", &newId, false},
                 {"the widget destroyed", &destroyed, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(capture.grab()) << c.name;
        capture.eventFilter(&widget, c.event);
        EXPECT_EQ(capture.isGrabbed(), c.kept) << c.name;
        EXPECT_EQ(pointerGrabbedOnServer(), c.kept) << c.name;
        capture.release();
    }
}

// The primary button is the one the pointer map puts first: on a
// left-handed mouse the physical first button reads as the third. A first
// button that is switched off or beyond the five with a state bit reads
// unknown. The presses land on a window of the test's own: on the root
// window the window manager would take them (its menu, holding the
// pointer grab past the test, or a switch of desktops).
TEST(PointerCapture, ThePrimaryButtonIsTheOneThePointerMapPutsFirst) {
    ASSERT_TRUE(kit_test::display());
    struct MapBack {
        ~MapBack() { std::system("xmodmap -e 'pointer = default'"); }
    } mapBack;
    QWidget pad;
    pad.setGeometry(50, 50, 300, 200);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    movePointerTo(pad.mapToGlobal(pad.rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return pad.underMouse(); }));
    Display* display = QX11Info::display();
    for (const char* map : {"3 2 1", "5 2 3 4 1"}) {
        SCOPED_TRACE(map);
        ASSERT_EQ(std::system((std::string("xmodmap -e 'pointer = ") + map + "'").c_str()), 0);
        EXPECT_EQ(input::queryPrimaryButtonState(display), 0x100);
        ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return input::queryPrimaryButtonState(display) == 0x101; }));
        ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return input::queryPrimaryButtonState(display) == 0x100; }));
    }
    for (const char* map : {"0 2 3", "6 2 3 4 5 1"}) {
        ASSERT_EQ(std::system((std::string("xmodmap -e 'pointer = ") + map + "'").c_str()), 0);
        EXPECT_EQ(input::queryPrimaryButtonState(display), 0) << map;
    }
    EXPECT_FALSE(pointerGrabbedOnServer()) << "the presses left the pointer grabbed";
}

// A shown session window whose render surface is bound to the engine
// stand-in, over a peer that records what the session sends.
class MouseModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        ASSERT_TRUE(dir_.isValid());
        engine_ = ExchangeControllerInterface(&callbacks_);
        ASSERT_TRUE(engine_);
        ASSERT_EQ(engine_->Init(dir_.path().toUtf8().constData(), "", "mouse"), 0);
        peer_ = std::make_shared<client_core::video::testing::RecordingSessionPeer>();
        auto model = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        model->setInputScreenSize(0, 1920, 1080);
        presenter_ = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
        window_ = new VideoMainWindow("dev-1", "", 1);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->becomePrimary();
        window_->attachPresenter(presenter_);
        shared::streaming::ScreenSource screen;
        screen.id = 0;
        screen.current.width = 1920;
        screen.current.height = 1080;
        std::vector<shared::streaming::ScreenSource> remaining{screen};
        window_->applyScreenSources({}, remaining);
        window_->setGeometry(100, 100, 800, 500);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // Under load a notice of the window manager's reparenting can leave
        // Qt believing the window sits in the screen's corner while the X
        // server has it where it was asked to be, and every place the tests
        // compute would miss it. Asking for the place again brings a notice
        // with the true one.
        ASSERT_TRUE(kit_test::waitUntil([&] {
            if (window_->geometry().topLeft() != QPoint(100, 100)) window_->move(100, 100);
            return window_->geometry().topLeft() == QPoint(100, 100);
        })) << window_->geometry().x() << "," << window_->geometry().y();
        window_->activateWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
        surface_ = window_->videoWidget();
        ASSERT_TRUE(surface_->renderWindow()) << "the engine window is bound";
    }
    void TearDown() override {
        if (surface_ && !surface_->isRenderWindowDeinitialized()) {
            surface_->stopRenderSurface();
            surface_->deinitRenderWindow();
        }
        delete window_;
        ZodizazuvovTestCommand("reset");
        if (engine_) engine_->Release();
    }

    bool sent(const std::string& part) const {
        for (const std::string& line : peer_->controlData) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    QString toastText() const {
        ui_kit::ToastWidget* toast = window_->currentToast();
        return toast && toast->textLabel() ? toast->textLabel()->text() : QString();
    }
    // The pointer, let go, lands where the peer's cursor stands at a quarter
    // of the width and half the height of a 1920 x 1080 picture fitted into
    // the surface (pillar-boxed).
    void expectPointerLetGoAtQuarterWidthHalfHeight() const {
        const int width = surface_->width();
        const int height = surface_->height();
        const int margin = qRound((width - 1920.0f / (1080.0f / height)) * 0.5f);
        const QPoint expected(static_cast<int>((width - 2 * margin) * 0.25f + margin), height / 2);
        EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->mapFromGlobal(QCursor::pos()) == expected; }))
            << "at " << surface_->mapFromGlobal(QCursor::pos()).x() << "," << surface_->mapFromGlobal(QCursor::pos()).y()
            << " instead of " << expected.x() << "," << expected.y();
    }

    QTemporaryDir dir_;
    StreamerControllerCallbacks callbacks_{};
    StreamerControllerInterface* engine_ = nullptr;
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoWidget* surface_ = nullptr;
};

constexpr int kLockToggle = static_cast<int>(client_core::video::MouseModeCommand::kToggleLock);

TEST_F(MouseModeTest, TheLockShortcutCapturesThePointerAndRelativeMotionReachesThePeer) {
    const QPoint centre = surface_->mapToGlobal(surface_->rect().center());
    movePointerTo(centre);
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));

    surface_->applyMouseModeCommand(kLockToggle);
    ASSERT_EQ(surface_->mouseMode(), 1) << "manual";
    EXPECT_TRUE(surface_->isPointerGrabbed());
    EXPECT_EQ(VideoWidget::captureOwner(), surface_);
    EXPECT_EQ(surface_->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(toastText(), ui_text::kUsingRemoteMousePress1ToUnlock.arg("Ctrl + Alt +Enter"));

    ASSERT_EQ(std::system("xdotool mousemove_relative -- 6 5"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sent(R"("action":"mouse_move_relative","delta_x":6,"delta_y":5)"); }))
        << (peer_->controlData.empty() ? std::string("nothing sent") : peer_->controlData.back());

    surface_->applyMouseModeCommand(kLockToggle);
    EXPECT_EQ(surface_->mouseMode(), 0);
    EXPECT_FALSE(surface_->isPointerGrabbed());
    EXPECT_EQ(VideoWidget::captureOwner(), nullptr);
}

// Another window of the desktop taking the activation lets go of a locked
// pointer: the user who switches away has the pointer back.
TEST_F(MouseModeTest, AnotherWindowTakingTheActivationLetsGoOfTheLockedPointer) {
    movePointerTo(surface_->mapToGlobal(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    surface_->applyMouseModeCommand(kLockToggle);
    ASSERT_EQ(surface_->mouseMode(), 1) << "manual";
    ASSERT_TRUE(surface_->isPointerGrabbed());

    QWidget other;
    other.setGeometry(1000, 100, 200, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->mouseMode() == 0 && !surface_->isPointerGrabbed(); }));
    EXPECT_EQ(VideoWidget::captureOwner(), nullptr);
}

// A capture needs a source: none grabs nothing, and with nothing held a
// release lets nothing go.
TEST_F(MouseModeTest, NoSourceCapturesNothingAndNothingHeldIsReleased) {
    movePointerTo(surface_->mapToGlobal(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    EXPECT_FALSE(surface_->releaseMouseCapture("test")) << "nothing held";
    EXPECT_FALSE(surface_->enterMouseCapture(0));
    EXPECT_FALSE(surface_->isPointerGrabbed());
    EXPECT_EQ(VideoWidget::captureOwner(), nullptr);
    ASSERT_TRUE(surface_->enterMouseCapture(1));
    EXPECT_TRUE(surface_->isPointerGrabbed());
    EXPECT_TRUE(surface_->releaseMouseCapture("test"));
    EXPECT_FALSE(surface_->isPointerGrabbed());
    EXPECT_EQ(surface_->mouseMode(), 0);
}

// A captured pointer is held two rows below the surface's top edge, where
// the window's own title would take it; elsewhere it stays where it was.
TEST_F(MouseModeTest, ACapturedPointerIsHeldOffTheSurfacesTopEdge) {
    const QPoint centre = surface_->rect().center();
    struct Case {
        int y;
        int heldY;
    };
    for (const Case& c : {Case{centre.y(), centre.y()}, Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}}) {
        SCOPED_TRACE(c.y);
        const QPoint at = surface_->mapToGlobal(QPoint(centre.x(), c.y));
        movePointerTo(at);
        // The hold of the round before may still move the pointer back once.
        ASSERT_TRUE(kit_test::waitUntil([&] {
            if (QCursor::pos() != at) QCursor::setPos(at);
            return QCursor::pos() == at && surface_->isPointerOverWidget();
        })) << "at " << surface_->mapFromGlobal(QCursor::pos()).y() << ", over the surface "
            << surface_->isPointerOverWidget();
        surface_->applyMouseModeCommand(kLockToggle);
        ASSERT_EQ(surface_->mouseMode(), 1);
        EXPECT_TRUE(kit_test::waitUntil(
            [&] { return surface_->mapFromGlobal(QCursor::pos()) == QPoint(centre.x(), c.heldY); }))
            << "at " << surface_->mapFromGlobal(QCursor::pos()).y();
        surface_->applyMouseModeCommand(kLockToggle);
        ASSERT_EQ(surface_->mouseMode(), 0);
    }
}

TEST_F(MouseModeTest, ThePointerOutsideTheSurfaceIsNotCaptured) {
    movePointerTo(window_->geometry().bottomRight() + QPoint(50, 50));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !surface_->isPointerOverWidget(); }));
    surface_->applyMouseModeCommand(kLockToggle);
    EXPECT_EQ(surface_->mouseMode(), 0);
    EXPECT_FALSE(surface_->isPointerGrabbed());
}

TEST_F(MouseModeTest, AForcedLocalMouseWaitsForTheButtonToGoUp) {
    const QPoint centre = surface_->rect().center();
    QTest::mousePress(surface_, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(surface_->hasPressedButtons());
    client_core::video::MouseModePayload payload;
    surface_->requestMouseModeCommand(payload, static_cast<int>(client_core::video::MouseModeCommand::kForcedMaster),
                                      nullptr);
    QTest::qWait(20);
    EXPECT_TRUE(toastText().isEmpty()) << "nothing while the button is held";
    QTest::mouseRelease(surface_, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(kit_test::waitUntil([&] { return toastText() == ui_text::kTheRemoteDeviceCannotProvideAMouse; }))
        << toastText().toStdString() << " buttons held: " << surface_->hasPressedButtons();
}

// The peer's game mouse takes over a pointer the user locked, and the lock
// shortcut cannot let it go; the game mouse's end, sent while a button is
// held, waits for the release and then puts the pointer where the peer's
// cursor is.
TEST_F(MouseModeTest, TheGameMouseHoldsThePointerAndItsEndWaitsForTheButtonToGoUp) {
    using client_core::video::MouseCaptureSource;
    using client_core::video::MouseModeCommand;
    const auto mode = [&] { return static_cast<MouseCaptureSource>(surface_->mouseMode()); };
    const QPoint centre = surface_->rect().center();
    movePointerTo(surface_->mapToGlobal(centre));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    surface_->applyMouseModeCommand(kLockToggle);
    ASSERT_EQ(mode(), MouseCaptureSource::kManual);

    client_core::video::MouseModePayload game;
    game.forceActive = true;
    game.forceKind = 2;
    surface_->requestMouseModeCommand(game, static_cast<int>(MouseModeCommand::kGameMouseUpdated), nullptr);
    EXPECT_EQ(mode(), MouseCaptureSource::kForceGame);
    EXPECT_TRUE(surface_->isPointerGrabbed());
    EXPECT_EQ(VideoWidget::captureOwner(), surface_);
    surface_->applyMouseModeCommand(kLockToggle);
    EXPECT_EQ(mode(), MouseCaptureSource::kForceGame) << "the lock shortcut does not end the game mouse";

    surface_->updateViewResolution(1920, 1080);
    QTest::mousePress(surface_, Qt::LeftButton, Qt::NoModifier, centre);
    const client_core::video::MouseModePayload off;
    const client_core::video::WidgetRestorePoint peersCursor{0.25f, 0.5f};
    surface_->requestMouseModeCommand(off, static_cast<int>(MouseModeCommand::kGameMouseUpdated), &peersCursor);
    QTest::qWait(20);  // the change may come only after the release: nothing to wait for
    EXPECT_EQ(mode(), MouseCaptureSource::kForceGame) << "nothing while the button is held";
    QTest::mouseRelease(surface_, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(kit_test::waitUntil([&] { return mode() == MouseCaptureSource::kNone; }));
    EXPECT_FALSE(surface_->isPointerGrabbed());
    expectPointerLetGoAtQuarterWidthHalfHeight();
}

// A game mouse that begins and ends while the pointer is off the surface
// holds nothing; the return to the peer's cursor its end asks for waits
// until the pointer is back over the surface, whatever commands come first
// that leave the pointer free.
TEST_F(MouseModeTest, TheReturnToThePeersCursorWaitsForThePointerToBeOverTheSurface) {
    using client_core::video::MouseCaptureSource;
    using client_core::video::MouseModeCommand;
    const auto mode = [&] { return static_cast<MouseCaptureSource>(surface_->mouseMode()); };
    surface_->updateViewResolution(1920, 1080);
    movePointerTo(window_->geometry().bottomRight() + QPoint(50, 50));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !surface_->isPointerOverWidget(); }));

    client_core::video::MouseModePayload game;
    game.forceActive = true;
    game.forceKind = 2;
    surface_->requestMouseModeCommand(game, static_cast<int>(MouseModeCommand::kGameMouseUpdated), nullptr);
    ASSERT_EQ(mode(), MouseCaptureSource::kNone);
    const client_core::video::MouseModePayload off;
    const client_core::video::WidgetRestorePoint peersCursor{0.25f, 0.5f};
    surface_->requestMouseModeCommand(off, static_cast<int>(MouseModeCommand::kGameMouseUpdated), &peersCursor);
    surface_->applyMouseModeCommand(static_cast<int>(MouseModeCommand::kReevaluate));
    ASSERT_EQ(mode(), MouseCaptureSource::kNone);

    // Entering the surface looks at the modes again.
    movePointerTo(surface_->mapToGlobal(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    expectPointerLetGoAtQuarterWidthHalfHeight();
    EXPECT_EQ(mode(), MouseCaptureSource::kNone);
    EXPECT_FALSE(surface_->isPointerGrabbed());
}

// A game mouse that ends while the peer's cursor is hidden hands the pointer
// to the smart mouse, which keeps holding it; the return to the peer's
// cursor the end asked for comes when the smart mouse lets go, even by the
// lock shortcut with the cursor still hidden.
TEST_F(MouseModeTest, TheReturnAskedForWhileTheSmartMouseHoldsThePointerComesWhenItLetsGo) {
    using client_core::video::MouseCaptureSource;
    using client_core::video::MouseModeCommand;
    const auto mode = [&] { return static_cast<MouseCaptureSource>(surface_->mouseMode()); };
    surface_->updateViewResolution(1920, 1080);
    movePointerTo(surface_->mapToGlobal(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    CustomCursorShape hidden;
    hidden.id = -1;
    surface_->setCustomCursor(hidden);
    ASSERT_EQ(mode(), MouseCaptureSource::kSmartNullCursor);

    client_core::video::MouseModePayload game;
    game.forceActive = true;
    game.forceKind = 2;
    surface_->requestMouseModeCommand(game, static_cast<int>(MouseModeCommand::kGameMouseUpdated), nullptr);
    ASSERT_EQ(mode(), MouseCaptureSource::kForceGame);
    const client_core::video::MouseModePayload off;
    const client_core::video::WidgetRestorePoint peersCursor{0.25f, 0.5f};
    surface_->requestMouseModeCommand(off, static_cast<int>(MouseModeCommand::kGameMouseUpdated), &peersCursor);
    surface_->applyMouseModeCommand(static_cast<int>(MouseModeCommand::kReevaluate));
    ASSERT_EQ(mode(), MouseCaptureSource::kSmartNullCursor);
    EXPECT_TRUE(surface_->isPointerGrabbed());

    surface_->applyMouseModeCommand(kLockToggle);
    EXPECT_EQ(mode(), MouseCaptureSource::kNone);
    EXPECT_FALSE(surface_->isPointerGrabbed());
    expectPointerLetGoAtQuarterWidthHalfHeight();
}

// Under the smart mouse the peer's cursor decides: hidden, the pointer is
// held for the peer; shown again, the pointer is let go where the peer's
// cursor is. No click or focus change is needed for either.
TEST_F(MouseModeTest, TheSmartMouseFollowsTheRemoteCursorHidingAndShowing) {
    using client_core::video::MouseCaptureSource;
    const auto mode = [&] { return static_cast<MouseCaptureSource>(surface_->mouseMode()); };
    surface_->updateViewResolution(1920, 1080);
    movePointerTo(surface_->mapToGlobal(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isPointerOverWidget(); }));
    ASSERT_EQ(mode(), MouseCaptureSource::kNone);

    CustomCursorShape hidden;
    hidden.id = -1;
    surface_->setCustomCursor(hidden);
    EXPECT_EQ(mode(), MouseCaptureSource::kSmartNullCursor);
    EXPECT_TRUE(surface_->isPointerGrabbed());

    CustomCursorShape arrow;
    arrow.id = 7;
    arrow.xScale = 0.25;
    arrow.yScale = 0.5;
    surface_->setCustomCursor(arrow);
    EXPECT_EQ(mode(), MouseCaptureSource::kNone);
    EXPECT_FALSE(surface_->isPointerGrabbed());
    expectPointerLetGoAtQuarterWidthHalfHeight();

    // A standard shape is a shown cursor too.
    surface_->setCustomCursor(hidden);
    ASSERT_EQ(mode(), MouseCaptureSource::kSmartNullCursor);
    surface_->setStandardCursor(32513);
    EXPECT_EQ(mode(), MouseCaptureSource::kNone);
    EXPECT_FALSE(surface_->isPointerGrabbed());
}

TEST_F(MouseModeTest, ThePointerReturnsToTheRemoteCursorInsideTheShownVideo) {
    surface_->resize(800, 460);
    struct Case {
        QSize view;
        QPointF at;
        QPoint expected;  // surface coordinates; none when the view is unknown
    };
    // A 4:3 picture in a wide surface has side margins.
    const float shownWidth = 1440.0f / (1080.0f / 460);
    const int margin = qRound((800 - shownWidth) * 0.5f);
    // The peer's place is a fraction of its screen: one beyond it stays at
    // the picture's edge.
    for (const Case& c : {Case{{1920, 1080}, {0.5, 0.5}, {400, 230}}, Case{{1440, 1080}, {0.0, 1.0}, {margin, 460}},
                          Case{{1440, 1080}, {7.5f, -3.0f}, {800 - margin, 0}},
                          Case{{1440, 1080}, {-1e30f, 1e30f}, {margin, 460}}}) {
        surface_->updateViewResolution(c.view.width(), c.view.height());
        surface_->restorePointerPosition(c.at.x(), c.at.y());
        ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->mapFromGlobal(QCursor::pos()) == c.expected; }))
            << c.view.width() << " at " << surface_->mapFromGlobal(QCursor::pos()).x() << ","
            << surface_->mapFromGlobal(QCursor::pos()).y() << " size " << surface_->width() << "x"
            << surface_->height();
    }
    const QPoint before = QCursor::pos();
    surface_->updateViewResolution(1920, 0);
    surface_->restorePointerPosition(0.1f, 0.1f);
    QTest::qWait(20);
    EXPECT_EQ(QCursor::pos(), before) << "an unknown view moves nothing";
    surface_->updateViewResolution(1920, 1080);
    surface_->restorePointerPosition(std::nanf(""), 0.5f);
    QTest::qWait(20);
    EXPECT_EQ(QCursor::pos(), before) << "no place moves nothing";
    surface_->resize(800, 0);
    surface_->restorePointerPosition(0.1f, 0.1f);
    // The pointer query travels behind any warp on the same connection.
    EXPECT_EQ(QCursor::pos(), before) << "a surface of no height moves nothing";
}

}  // namespace
}  // namespace client_ui::video_ui

#include <X11/Xlib.h>

namespace client_ui::video_ui {
namespace {

bool pointerGrabbedOnServer() {
    Display* other = XOpenDisplay(DisplayString(QX11Info::display()));
    if (!other) return false;
    const int result = XGrabPointer(other, DefaultRootWindow(other), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                                    CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    return result == AlreadyGrabbed;
}

}  // namespace
}  // namespace client_ui::video_ui
