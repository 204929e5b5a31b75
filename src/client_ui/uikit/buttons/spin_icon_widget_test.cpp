#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QTest>
#include <QWidget>

namespace {

// A spinner that nobody sees costs a 60 Hz animation timer: it turns only
// while shown, and carries on where it stood once shown again.
TEST(SpinIconWidget, TurnsOnlyWhileShown) {
    QWidget window;
    window.resize(80, 80);
    auto* spinner = new ui_kit::SpinIconWidget(QSize(28, 28), &window);
    spinner->setSpinning(true);
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_FALSE(spinner->isAnimating()) << "built hidden";
    const double still = spinner->rotation();
    QTest::qWait(50);
    EXPECT_EQ(spinner->rotation(), still);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(kit_test::waitUntil([&] { return spinner->rotation() != still; }));

    window.hide();
    EXPECT_FALSE(spinner->isAnimating()) << "its window went";
    EXPECT_TRUE(spinner->isRunning());
    spinner->setSpinning(false);
    EXPECT_FALSE(spinner->isRunning());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(spinner->isAnimating()) << "stopped stays stopped";
}

// One full turn every 700 ms at an even pace, without end, from where the
// icon stands; a second start while it turns keeps the same turn.
TEST(SpinIconWidget, ATurnIsAFullCircleIn700Ms) {
    ui_kit::SpinIconWidget spinner(QSize(28, 28));
    spinner.setRotation(30);
    spinner.setSpinning(true);
    const auto* turn = spinner.findChild<QPropertyAnimation*>();
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->propertyName(), "rotation");
    EXPECT_EQ(turn->duration(), 700);
    EXPECT_EQ(turn->loopCount(), -1);
    EXPECT_EQ(turn->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(turn->startValue().toDouble(), 30.0);
    EXPECT_EQ(turn->endValue().toDouble(), 390.0);
    spinner.setSpinning(true);
    EXPECT_EQ(spinner.findChild<QPropertyAnimation*>(), turn);
    spinner.setSpinning(false);
    EXPECT_EQ(spinner.findChild<QPropertyAnimation*>(), nullptr);
}

}  // namespace
