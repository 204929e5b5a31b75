// The content window across the session window's modes, over a client core
// whose settings lie in a temporary folder: the floating ball's stored dock
// and place in full screen, the overlays and a waiting toast around mini
// mode, and the window's place stored for the device.
#include "client_core/config/user_device_preference_store.h"
#include "client_core/config/video_window_placement.h"
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/panels/floating_ball_place.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/screen_utils.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>

namespace client_ui::video_ui {
namespace {

class ContentModesTest : public content_test::ContentSessionTest {
protected:
    ContentModesTest() { setup_.screens = 0; }  // no picture until a test shows one
    client_core::config::UserDevicePreferences prefs() { return core_->configStore()->userDevicePreferences(); }
    QRect screen() const { return ui_kit::screenOf(content_, true)->geometry(); }
};

TEST_F(ContentModesTest, TheFloatingBallGoesWhereItWasStoredAndNeverPastTheScreen) {
    SuspendedBallEx* ball = content_->floatingBall();
    ASSERT_NE(ball, nullptr);
    // No stored state: docked at the top, at 90 % of the screen width.
    content_->onFullScreenChanged(true);
    ASSERT_TRUE(ball->isVisible());
    EXPECT_EQ(ball->collapseState(), 3);
    EXPECT_EQ(ball->y(), screen().top());
    EXPECT_EQ(ball->x(), std::min(int(double(0.9f) * screen().width()), screen().width() - ball->width()));

    // A state stored at the far right, or unreadable, stays on the screen.
    struct Case {
        int state;
        double x;
        double y;
    };
    const Case cases[] = {{2, 5.0, 5.0}, {4, 1.0, 0.5}, {1, -3.0, std::nan("")}, {3, 1e308, -1e308}};
    for (const Case& c : cases) {
        client_core::config::SuspendBallState stored{c.state, c.x, c.y, true, true, true};
        prefs().setSuspendBallState("dev-1", stored);
        content_->loadFloatingBallPosition();
        const QRect r = ball->geometry();
        EXPECT_TRUE(screen().contains(r)) << c.state << " " << c.x << " " << c.y << " " << r.x() << "," << r.y();
    }

    // Leaving full screen stores where the ball was, as screen fractions.
    prefs().setSuspendBallState("dev-1", {2, 0.5, 0.25, true, true, true});
    content_->loadFloatingBallPosition();
    const QPoint placed = ball->pos();
    content_->onFullScreenChanged(false);
    const client_core::config::SuspendBallState saved = prefs().suspendBallState("dev-1");
    EXPECT_TRUE(saved.collapseStateStored);
    EXPECT_EQ(saved.collapseState, 2);
    EXPECT_NEAR(saved.yPercent * screen().height(), placed.y() - screen().top(), 1.0);
    EXPECT_LE(saved.xPercent, 0.99375);
}

// A ball docked at the left edge is stored at 0; one docked at the bottom at
// the highest fraction a stored place may have.
TEST_F(ContentModesTest, ADockedBallIsStoredAtItsEdge) {
    SuspendedBallEx* ball = content_->floatingBall();
    ASSERT_NE(ball, nullptr);
    const auto storedAfterFullScreen = [&](const client_core::config::SuspendBallState& placed) {
        prefs().setSuspendBallState("dev-1", placed);
        content_->onFullScreenChanged(true);
        EXPECT_TRUE(ball->isVisible());
        content_->onFullScreenChanged(false);
        return prefs().suspendBallState("dev-1");
    };
    const client_core::config::SuspendBallState left = storedAfterFullScreen({1, 0.0, 0.5, true, true, true});
    EXPECT_EQ(left.collapseState, 1);
    EXPECT_DOUBLE_EQ(left.xPercent, 0.0);
    const client_core::config::SuspendBallState bottom = storedAfterFullScreen({4, 0.5, 1.0, true, true, true});
    EXPECT_EQ(bottom.collapseState, 4);
    EXPECT_DOUBLE_EQ(bottom.yPercent, kBallMaxYFraction);
}

// Dragged past the session window's corner, the ball stops at the window's
// edges; a move of the drag distance already makes it a drag.
TEST_F(ContentModesTest, TheDraggedFloatingBallStaysInsideItsWindow) {
    SuspendedBallEx* ball = content_->floatingBall();
    ASSERT_NE(ball, nullptr);
    content_->onFullScreenChanged(true);
    ASSERT_TRUE(ball->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(ball, &enter);
    ASSERT_EQ(ball->collapseState(), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ball->size() == QSize(44, 44); }));
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, ball->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(ball, &event);
    };
    const QPoint grip = ball->mapToGlobal(QPoint(20, 20));
    QSignalSpy clicks(ball, &SuspendedBallEx::supendedBallClicked);
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(SuspendedBallEx::dragDistance(), 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(2000, 3000), Qt::NoButton, Qt::LeftButton);
    const QRect frame = window_->frameGeometry();
    EXPECT_EQ(ball->pos(), frame.bottomRight() - QPoint(43, 43));
    const double ratio = content_->devicePixelRatioF();
    EXPECT_EQ(content_->floatingBallRect(), QRectF(QPointF(ball->pos()) * ratio, QSizeF(44, 44) * ratio).toRect())
        << "the ball's place in device pixels";
    send(QEvent::MouseMove, grip - QPoint(3000, 2000), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(ball->pos(), frame.topLeft());
    send(QEvent::MouseButtonRelease, grip - QPoint(3000, 2000), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 0) << "a drag opens no menu";

    // Moved by just the drag distance and let go on it: a drag, no menu.
    const QPoint again = ball->mapToGlobal(QPoint(20, 20));
    send(QEvent::MouseButtonPress, again, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, again + QPoint(SuspendedBallEx::dragDistance(), 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, ball->mapToGlobal(QPoint(20, 20)), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 0);
}

// The visible session menu, or null.
QMenu* shownSessionMenu() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->property("is_video_menu").toBool() && m->isVisible()) return m;
    }
    return nullptr;
}

TEST_F(ContentModesTest, TheBallsMenuOpensBesideTheBallAndItsExitEntryLeavesFullScreen) {
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({}, screens);
    content_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isFullScreen(); }));
    SuspendedBallEx* ball = content_->floatingBall();
    ASSERT_TRUE(kit_test::waitUntil([&] { return ball->isVisible() && ball->collapseState() == 3; }));

    // The real pointer over the docked sliver expands the ball; a click on
    // it opens the menu (as a pop-up here, so that the test runs on).
    setVideoMenuModalForTesting(false);
    content_test::clickWithPointer(ball);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ball->collapseState() == 0 && ball->width() == 44; }));
    QTest::qWait(50);  // the expanded size settles a turn later; no signal for it
    content_test::clickWithPointer(ball);
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (menu = shownSessionMenu()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    content_test::shootScreen("content_full_screen_ball_menu", {menu});
    // Left of the ball (no room on its right), 8 pixels clear of it by the
    // width it shows with, all on the screen: the ball stays free for the
    // next click.
    EXPECT_EQ(menu->geometry().right() + 1 + 8, ball->x()) << "menu " << menu->width() << " wide";
    EXPECT_FALSE(menu->frameGeometry().intersects(ball->frameGeometry()));
    EXPECT_TRUE(screen().contains(menu->frameGeometry()));

    auto* exitEntry = menu->findChild<QWidget*>("quit_fullscreen");
    ASSERT_NE(exitEntry, nullptr);
    content_test::clickWithPointer(exitEntry);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->isFullScreen(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownSessionMenu() == nullptr; }));
    setVideoMenuModalForTesting(true);
}

// The menu's "Hide Floating Ball", as the menu runs it: the item carries
// the ball's new show value (0 while the ball is shown).
TEST_F(ContentModesTest, TheMenusHideEntryFadesTheBallOutAndItComesBackWhereItWas) {
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({}, screens);
    prefs().setSuspendBallState("dev-1", {2, 0.5, 0.25, true, true, true});
    content_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isFullScreen(); }));
    SuspendedBallEx* ball = content_->floatingBall();
    ASSERT_TRUE(kit_test::waitUntil([&] { return ball->isVisible() && ball->collapseState() == 2; }));
    const QPoint placed = ball->pos();

    NewMenuMethodObject menu(presenter_.get(), "dev-1", 1, 1, content_);
    ASSERT_TRUE(QMetaObject::invokeMethod(&menu, "onHideBall", Q_ARG(int, 0), Q_ARG(QString, QString())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !ball->isVisible(); })) << "the ball fades out";
    EXPECT_EQ(prefs().showSuspendedBall("dev-1"), 0);
    const client_core::config::SuspendBallState saved = prefs().suspendBallState("dev-1");
    EXPECT_EQ(saved.collapseState, 2);
    EXPECT_NEAR(saved.yPercent * screen().height(), placed.y() - screen().top(), 1.0);

    ASSERT_TRUE(QMetaObject::invokeMethod(&menu, "onHideBall", Q_ARG(int, 1), Q_ARG(QString, QString())));
    EXPECT_TRUE(kit_test::waitUntil([&] { return ball->isVisible(); }));
    EXPECT_EQ(ball->pos(), placed);
}

TEST_F(ContentModesTest, MiniModeHidesTheOverlaysAndAWaitingToastComesOnceAfter) {
    content_->setNetworkStatusShown(true);
    content_->updateStatisticsBall({});
    ASSERT_NE(content_->statisticsBall(), nullptr);
    content_->hideOverlaysForMiniMode();
    EXPECT_EQ(content_->statisticsBall(), nullptr);
    content_->showToast(1, QStringLiteral("arrived in mini mode"), 3);
    EXPECT_TRUE(content_->hasPendingToast());
    EXPECT_EQ(content_->toast(), nullptr) << "nothing shows in mini mode";

    content_->restoreOverlaysFromMiniMode();
    ASSERT_NE(content_->toast(), nullptr);
    EXPECT_EQ(content_->toast()->textLabel()->text(), QStringLiteral("arrived in mini mode"));
    EXPECT_FALSE(content_->hasPendingToast());
    EXPECT_NE(content_->statisticsBall(), nullptr) << "the statistics ball was up before";

    // A toast up when mini mode starts closes with it and stays closed.
    QPointer<ui_kit::ToastWidget> shown = content_->toast();
    ASSERT_TRUE(kit_test::waitUntil([&] { return shown && shown->isVisible(); }));
    content_->hideOverlaysForMiniMode();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible()) << "a toast over a mini window";
    content_->restoreOverlaysFromMiniMode();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible()) << "a closed toast came back";

    // With statistics switched off only the ball could come back, and it
    // was not up.
    content_->hideOverlaysForMiniMode();
    content_->setNetworkStatusShown(false);
    content_->restoreOverlaysFromMiniMode();
    EXPECT_EQ(content_->statisticsBall(), nullptr);
    EXPECT_FALSE(content_->floatingBall()->isVisible());

    // Switched on in mini mode, the ball waits for mini mode to end.
    content_->hideOverlaysForMiniMode();
    content_->setNetworkStatusShown(true);
    EXPECT_EQ(content_->statisticsBall(), nullptr) << "nothing shows in mini mode";
    content_->restoreOverlaysFromMiniMode();
    EXPECT_NE(content_->statisticsBall(), nullptr) << "switched on in mini mode";
}

// Each kind of notice the session sends shows as its own kind of toast.
TEST_F(ContentModesTest, EachNoticeKindShowsAsItsOwnToast) {
    struct Row {
        int kind;
        ui_kit::ToastType shown;
    };
    for (const Row& row : {Row{0, ui_kit::ToastType::kNoIcon}, Row{1, ui_kit::ToastType::kInfo},
                           Row{2, ui_kit::ToastType::kWarning}, Row{3, ui_kit::ToastType::kCritical},
                           Row{9, ui_kit::ToastType::kNoIcon}}) {
        SCOPED_TRACE(row.kind);
        content_->showToast(row.kind, QStringLiteral("notice %1").arg(row.kind), 3);
        ASSERT_NE(content_->toast(), nullptr);
        EXPECT_EQ(content_->toast()->textLabel()->text(), QStringLiteral("notice %1").arg(row.kind));
        EXPECT_EQ(content_->toast()->toastType(), row.shown);
    }
}

TEST_F(ContentModesTest, TheOpacityShowsOverAMiniWindowWhileTheWheelTurns) {
    window_->adjustMiniOpacityByWheel(-2);
    EXPECT_EQ(content_->opacityHint(), nullptr) << "not a mini window";
    window_->toggleMiniMode();
    ASSERT_TRUE(window_->isMiniMode());
    window_->adjustMiniOpacityByWheel(-2);
    MiniOpacityHintLabel* hint = content_->opacityHint();
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return hint->isVisible(); }));
    EXPECT_EQ(hint->text(), miniOpacityText(90));
    EXPECT_NEAR(window_->windowOpacity(), 0.9, 0.01);
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return (hint->geometry().center() - window_->frameGeometry().center()).manhattanLength() <= 2; }));
    window_->adjustMiniOpacityByWheel(1);
    EXPECT_EQ(hint->text(), miniOpacityText(95));
    window_->adjustMiniOpacityByWheel(-30);
    EXPECT_EQ(hint->text(), miniOpacityText(10)) << "never below a tenth";
    EXPECT_NEAR(window_->windowOpacity(), 0.1, 0.01);
    window_->adjustMiniOpacityByWheel(1);
    EXPECT_EQ(hint->text(), miniOpacityText(15));
    window_->adjustMiniOpacityByWheel(30);
    EXPECT_EQ(hint->text(), miniOpacityText(100));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMiniToggleSettling(); }));
    window_->toggleMiniMode();
    ASSERT_FALSE(window_->isMiniMode());
    EXPECT_FALSE(hint->isVisible()) << "the hint stays where the mini window was";
}

TEST_F(ContentModesTest, TheWindowsPlaceIsStoredOnlyWithAPicture) {
    const client_core::config::UserSettingsFile file(core_->configStore()->userSettingsFile());
    EXPECT_FALSE(content_->saveWindowGeometry()) << "no picture yet";
    EXPECT_FALSE(readVideoWindowPlacement(file, "dev-1").has_value());

    // The peer's screen arrives and is shown.
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({}, screens);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->videoWidget()->contentRect().isEmpty(); }));
    // Off the diagonal, so that the stored x and y cannot stand in for each other.
    window_->move(130, 70);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->pos() == QPoint(130, 70); }));
    ASSERT_TRUE(content_->saveWindowGeometry());
    const auto placement = readVideoWindowPlacement(file, "dev-1");
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->x, 130);
    EXPECT_EQ(placement->y, 70);
    EXPECT_EQ(placement->width, window_->width());
    EXPECT_EQ(placement->height, window_->height());
    EXPECT_EQ(placement->contentWidth, content_->videoWidget()->contentRect().width());
    EXPECT_EQ(placement->contentHeight, content_->videoWidget()->contentRect().height());
    const QRect screen = window_->screen()->geometry();
    EXPECT_EQ(QRect(QPoint(placement->screenLeft, placement->screenTop),
                    QPoint(placement->screenRight, placement->screenBottom)),
              screen);
}

// The device's next session opens where the user last had the window:
// its normal place is stored before it is maximised and as it closes.
TEST_F(ContentModesTest, TheWindowsPlaceIsStoredBeforeItIsMaximisedAndAsItCloses) {
    const client_core::config::UserSettingsFile file(core_->configStore()->userSettingsFile());
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({}, screens);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->videoWidget()->contentRect().isEmpty(); }));
    const auto placed = [&](const QRect& place) {
        return kit_test::waitUntil([&] { return window_->geometry() == place; });
    };
    const auto stored = [&] {
        const auto placement = readVideoWindowPlacement(file, "dev-1");
        return placement ? QRect(placement->x, placement->y, placement->width, placement->height) : QRect();
    };

    const QRect beforeMaximise(60, 50, 900, 600);
    window_->setGeometry(beforeMaximise);
    ASSERT_TRUE(placed(beforeMaximise));
    window_->onMaxBtnClicked(false);
    EXPECT_EQ(stored(), beforeMaximise);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMaximized(); }));

    window_->onMaxBtnClicked(true);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMaximized(); }));
    const QRect atClose(120, 90, 800, 520);
    window_->setGeometry(atClose);
    ASSERT_TRUE(placed(atClose));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->close();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isVisible(); }));
    EXPECT_EQ(stored(), atClose);
}

// Going full screen stores the window's normal place first, as maximising
// does: the next session of the device opens there, not over the screen.
TEST_F(ContentModesTest, TheWindowsPlaceIsStoredAsItGoesFullScreen) {
    const client_core::config::UserSettingsFile file(core_->configStore()->userSettingsFile());
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({}, screens);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !content_->videoWidget()->contentRect().isEmpty(); }));
    const QRect normal(70, 40, 880, 560);
    window_->setGeometry(normal);
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->geometry() == normal; }));
    window_->switchFullScreen();
    const auto placement = readVideoWindowPlacement(file, "dev-1");
    ASSERT_TRUE(placement.has_value()) << "nothing stored on the way into full screen";
    EXPECT_EQ(QRect(placement->x, placement->y, placement->width, placement->height), normal);
    window_->switchFullScreen();
}

}  // namespace
}  // namespace client_ui::video_ui
