/*
 * Checks the arrow's angle, state and animation ends, before and after the image is set, and that
 * only a left click is reported. Finished turns are waited for, while the ends of a turn are read
 * from the animation right after the call that starts it.
 */
#include "client_ui/uikit/buttons/circular_arrow_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QSignalSpy>

namespace {

TEST(CircularArrowButton, TurnsAndReportsLeftClicksOnly) {
    ui_kit::CircularArrowButton button;
    button.setArrowImage("arrow_down.svg", 0);
    EXPECT_EQ(button.size(), QSize(28, 28));
    // State 0 is shown turned from the start, before any animation has run.
    EXPECT_EQ(button.arrowRotation(), -180);
    EXPECT_EQ(button.state(), 0);
    auto* turn = button.findChild<QPropertyAnimation*>();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->duration(), 100);
    EXPECT_EQ(turn->easingCurve().type(), QEasingCurve::InOutQuad);
    button.toggleState();
    EXPECT_EQ(button.state(), 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return button.arrowRotation() == 0; }));
    button.setState(0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return button.arrowRotation() == -180; }));

    QSignalSpy clicked(&button, &ui_kit::CircularArrowButton::buttonClicked);
    // A graphics view gets its mouse events through its viewport, so the clicks are sent there and
    // not to the button.
    QTest::mouseClick(button.viewport(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(button.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.state(), 0);  // the owner decides

    ui_kit::CircularArrowButton open;
    open.setArrowImage("arrow_down.svg", 1);
    EXPECT_EQ(open.state(), 1);
    EXPECT_EQ(open.arrowRotation(), 0);
}

}  // namespace

namespace {

// Before its image is set the button is open and unturned; each turn runs
// from the other end to its own.
TEST(CircularArrowButton, StartsOpenAndTurnsBetweenItsEnds) {
    ui_kit::CircularArrowButton button;
    EXPECT_EQ(button.state(), 1);
    EXPECT_EQ(button.arrowRotation(), 0);
    // No animation exists until an image is set, and the angle then reads as 0.
    EXPECT_EQ(button.animation(), nullptr);
    button.setArrowImage("arrow_down.svg", 1);
    ASSERT_NE(button.animation(), nullptr);
    EXPECT_EQ(button.animation(), button.findChild<QPropertyAnimation*>());
    // Closing runs from 0 to -180; the toggle below must swap both ends.
    button.setState(0);
    EXPECT_EQ(button.animation()->startValue().toDouble(), 0.0);
    EXPECT_EQ(button.animation()->endValue().toDouble(), -180.0);
    // Called while the first turn may still be running: the new one still starts from -180, not
    // from the angle reached.
    button.toggleState();
    EXPECT_EQ(button.state(), 1);
    EXPECT_EQ(button.animation()->startValue().toDouble(), -180.0);
    EXPECT_EQ(button.animation()->endValue().toDouble(), 0.0);
}

}  // namespace
