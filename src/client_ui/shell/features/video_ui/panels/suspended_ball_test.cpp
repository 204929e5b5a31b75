#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"

#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSvgWidget>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <utility>

namespace client_ui::video_ui {
namespace {

TEST(SuspendedBallTest, CollapseGoesToTheNearestEdge) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect ball;
        int state;
        QPoint position;
    };
    const Case cases[] = {
        {"near the left", {10, 500, 44, 44}, 1, {0, 500}},
        {"near the right", {1860, 500, 44, 44}, 2, {1908, 500}},
        {"near the top", {900, 5, 44, 44}, 3, {900, 0}},
        {"near the bottom", {900, 1030, 44, 44}, 4, {900, 1068}},
        // Ties: left against right goes right, top against bottom goes top,
        // a side against top or bottom goes to the side.
        {"centred horizontally", {938, 100, 44, 44}, 3, {938, 0}},
        {"equal side and top", {0, 0, 44, 44}, 1, {0, 0}},
    };
    // Equally far from the left and the right edge: right.
    QPoint position;
    QSize size;
    EXPECT_EQ(SuspendedBallEx::collapseTargetFor({478, 1478, 44, 44}, {0, 0, 1001, 3000}, &position, &size), 2);
    EXPECT_EQ(position, QPoint(989, 1478));
    // Equally far from the top and the bottom edge: top.
    EXPECT_EQ(SuspendedBallEx::collapseTargetFor({1478, 478, 44, 44}, {0, 0, 3000, 1001}, &position, &size), 3);
    EXPECT_EQ(position, QPoint(1478, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPoint position;
        QSize size;
        EXPECT_EQ(SuspendedBallEx::collapseTargetFor(c.ball, screen, &position, &size), c.state);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(size, c.state <= 2 ? QSize(12, 44) : QSize(44, 12));
    }
}

// A drag starts past the desktop's own distance, but never before four
// pixels, however small the desktop sets it.
TEST(SuspendedBallTest, TheDragDistanceIsTheDesktopsButAtLeastFour) {
    const int before = QApplication::startDragDistance();
    const std::pair<int, int> cases[] = {{0, 4}, {3, 4}, {4, 4}, {5, 5}, {12, 12}};
    for (const auto& [desktop, expected] : cases) {
        QApplication::setStartDragDistance(desktop);
        EXPECT_EQ(SuspendedBallEx::dragDistance(), expected) << desktop;
    }
    QApplication::setStartDragDistance(before);
}

TEST(SuspendedBallTest, DragSnapsToTheWindowEdges) {
    const QRect window(100, 100, 800, 600);  // right 899, bottom 699
    const QSize ball(44, 44);
    EXPECT_EQ(SuspendedBallEx::snapToWindow({112, 300}, ball, window), QPoint(100, 300));
    EXPECT_EQ(SuspendedBallEx::snapToWindow({113, 300}, ball, window), QPoint(113, 300));
    EXPECT_EQ(SuspendedBallEx::snapToWindow({843, 643}, ball, window), QPoint(843, 643));
    EXPECT_EQ(SuspendedBallEx::snapToWindow({844, 644}, ball, window), QPoint(856, 656));
    EXPECT_EQ(SuspendedBallEx::snapToWindow({-500, 5000}, ball, window), QPoint(100, 656));
}

class SuspendedBallEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        ball_.setCollapseState(0);
        ball_.resize(44, 44);
        ball_.move(400, 400);
        ball_.showBall();
    }
    void send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, ball_.mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&ball_, &event);
    }
    void press(QPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    SuspendedBallEx ball_;
};

TEST_F(SuspendedBallEventsTest, AClickOpensTheMenuUnlessThePointerTravelled) {
    QSignalSpy clicks(&ball_, &SuspendedBallEx::supendedBallClicked);
    press({20, 20});
    release({20, 20});
    EXPECT_EQ(clicks.count(), 1);

    // A tremble below the drag distance is still a click.
    press({20, 20});
    moveTo({21, 21});
    release({21, 21});
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(ball_.pos(), QPoint(400, 400));

    // Only the left button's own release over the ball clicks.
    press({20, 20});
    send(QEvent::MouseButtonRelease, {20, 20}, Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2) << "another button's release";
    release({20, 20});
    EXPECT_EQ(clicks.count(), 3);
    press({20, 20});
    release({60, 20});
    EXPECT_EQ(clicks.count(), 3) << "released beside the ball";

    // The drag distance itself makes a drag.
    press({20, 20});
    moveTo({20 + SuspendedBallEx::dragDistance(), 20});
    EXPECT_EQ(ball_.pos(), QPoint(400 + SuspendedBallEx::dragDistance(), 400));
    release({20 + SuspendedBallEx::dragDistance(), 20});
    EXPECT_EQ(clicks.count(), 3);
    ball_.move(400, 400);

    // A real drag moves the ball and opens nothing.
    press({20, 20});
    moveTo({20 + 3 * SuspendedBallEx::dragDistance(), 20});
    const QPoint moved = ball_.pos();
    release({20, 20});
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_NE(moved, QPoint(400, 400));
}

// The desktop's drag distance counts, but never below four pixels: with a
// desktop setting of one, three pixels are a click and four a drag.
TEST_F(SuspendedBallEventsTest, TheDragDistanceIsTheDesktopsButAtLeastFourPixels) {
    const int desktop = QApplication::startDragDistance();
    QSignalSpy clicks(&ball_, &SuspendedBallEx::supendedBallClicked);
    QApplication::setStartDragDistance(1);
    press({20, 20});
    moveTo({23, 20});
    release({23, 20});
    EXPECT_EQ(clicks.count(), 1) << "three pixels";
    EXPECT_EQ(ball_.pos(), QPoint(400, 400));
    press({20, 20});
    moveTo({24, 20});
    release({24, 20});
    EXPECT_EQ(clicks.count(), 1) << "four pixels";
    EXPECT_EQ(ball_.pos(), QPoint(404, 400));
    QApplication::setStartDragDistance(9);
    EXPECT_EQ(SuspendedBallEx::dragDistance(), 9);
    QApplication::setStartDragDistance(desktop);
}

TEST_F(SuspendedBallEventsTest, MenuOpenBlocksPressesAndKeepsTheBallExpanded) {
    QSignalSpy clicks(&ball_, &SuspendedBallEx::supendedBallClicked);
    QSignalSpy collapses(&ball_, &SuspendedBallEx::sendCollapseState);
    ball_.markMenuOpen();
    press({20, 20});
    release({20, 20});
    EXPECT_EQ(clicks.count(), 0);
    ball_.markMenuClosed();
    EXPECT_TRUE(ball_.isCollapseTimerActive());
    const QTimer* collapseTimer = nullptr;
    for (const QTimer* timer : ball_.findChildren<QTimer*>()) {
        if (timer->isActive()) collapseTimer = timer;
    }
    ASSERT_NE(collapseTimer, nullptr);
    EXPECT_EQ(collapseTimer->interval(), 1500) << "the ball folds away after a second and a half";
    ASSERT_TRUE(kit_test::waitUntil([&] {
        press({20, 20});
        release({20, 20});
        return clicks.count() == 1;
    }));

    QEvent leave(QEvent::Leave);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&ball_, &enter);
    QApplication::sendEvent(&ball_, &leave);
    EXPECT_EQ(collapses.count(), 1);
    // The click that opens the menu stops the timer; leaving the ball while
    // the menu is open starts nothing.
    press({20, 20});
    release({20, 20});
    ball_.markMenuOpen();
    QApplication::sendEvent(&ball_, &enter);
    QApplication::sendEvent(&ball_, &leave);
    EXPECT_EQ(collapses.count(), 1);
    EXPECT_FALSE(ball_.isCollapseTimerActive());
}

TEST_F(SuspendedBallEventsTest, HoverExpandsACollapsedBallAndFadeClosesIt) {
    ball_.setCollapseState(2);
    ball_.move(1908, 400);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&ball_, &enter);
    EXPECT_EQ(ball_.collapseState(), 0);
    EXPECT_EQ(ball_.pos(), QPoint(1876, 400));
    EXPECT_TRUE(kit_test::waitUntil([&] { return ball_.size() == QSize(44, 44); }));

    ball_.hideWithFade();
    EXPECT_TRUE(ball_.isClosing());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !ball_.isVisible(); }, 10000));
    EXPECT_FALSE(ball_.isClosing());
}

// The ball's picture follows the pointer: lit under it, pressed while the
// left button is down on it, plain once the pointer has gone, and pressed
// while its menu is open.
TEST_F(SuspendedBallEventsTest, EachPointerStepShowsItsOwnPicture) {
    const QString normal = QStringLiteral(":/control/ball_normal.svg");
    const QString hover = QStringLiteral(":/control/ball_hover.svg");
    const QString clicked = QStringLiteral(":/control/ball_clicked.svg");
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    struct Step {
        const char* name;
        std::function<void()> act;
        QString icon;
    };
    const Step steps[] = {
        {"the pointer comes", [&] { QApplication::sendEvent(&ball_, &enter); }, hover},
        {"a right press", [&] { send(QEvent::MouseButtonPress, {20, 20}, Qt::RightButton, Qt::RightButton); }, hover},
        {"a left press", [&] { press({20, 20}); }, clicked},
        {"let go on the ball", [&] { release({20, 20}); }, hover},
        {"pressed, let go beside it", [&] { press({20, 20}), release({80, 20}); }, normal},
        {"the pointer comes back", [&] { QApplication::sendEvent(&ball_, &enter); }, hover},
        {"the pointer goes", [&] { QApplication::sendEvent(&ball_, &leave); }, normal},
        {"the menu opens", [&] { ball_.markMenuOpen(); }, clicked},
        {"the menu closes", [&] { ball_.markMenuClosed(); }, normal},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(ball_.currentIcon(), step.icon);
    }
}

// A collapsed ball under the pointer comes back whole on its side of the
// screen; collapsed, it opens nothing.
TEST_F(SuspendedBallEventsTest, EachCollapsedBallExpandsInPlace) {
    const struct {
        int state;
        QPoint collapsedAt;
        QPoint expandedAt;
    } cases[] = {
        {1, {0, 400}, {0, 400}},
        {2, {1908, 400}, {1876, 400}},
        {3, {900, 0}, {900, 0}},
        {4, {900, 1068}, {900, 1036}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ball_.setCollapseState(c.state);
        EXPECT_EQ(ball_.size(), c.state <= 2 ? QSize(12, 44) : QSize(44, 12));
        ball_.move(c.collapsedAt);
        QSignalSpy clicks(&ball_, &SuspendedBallEx::supendedBallClicked);
        press({5, 5});
        moveTo({5 + 3 * SuspendedBallEx::dragDistance(), 5});
        EXPECT_EQ(ball_.pos(), c.collapsedAt) << "a collapsed ball is not dragged";
        release({5, 5});
        EXPECT_EQ(clicks.count(), 0) << "a collapsed ball opens no menu";
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&ball_, &enter);
        EXPECT_EQ(ball_.collapseState(), 0);
        EXPECT_EQ(ball_.pos(), c.expandedAt);
        EXPECT_TRUE(kit_test::waitUntil([&] { return ball_.size() == QSize(44, 44); }));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&ball_, &leave);
    }
}

// Left alone, the ball slides into the nearest edge and keeps showing the
// part of its picture that faces the screen.
TEST_F(SuspendedBallEventsTest, EachEdgeTakesTheBallWithItsPictureFacingIn) {
    const struct {
        const char* name;
        QPoint at;
        int state;
        QSize size;
        QPoint picture;
    } cases[] = {
        {"left", {0, 400}, 1, {12, 44}, {-32, 0}},
        {"right", {1876, 400}, 2, {12, 44}, {0, 0}},
        {"top", {900, 0}, 3, {44, 12}, {0, -32}},
        {"bottom", {900, 1036}, 4, {44, 12}, {0, 0}},
    };
    auto* picture = ball_.findChild<QSvgWidget*>();
    ASSERT_NE(picture, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ball_.setCollapseState(0);
        ball_.resize(44, 44);
        picture->move(0, 0);
        ball_.move(c.at);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&ball_, &leave);
        ASSERT_TRUE(kit_test::waitUntil([&] { return ball_.collapseState() == c.state && !ball_.isAnimating(); }));
        EXPECT_EQ(ball_.size(), c.size);
        EXPECT_EQ(picture->pos(), c.picture);
    }
}

}  // namespace
}  // namespace client_ui::video_ui
