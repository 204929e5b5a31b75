/*
 * Checks the upgrade panel's countdown, stage texts, layout and painted look. The countdown is
 * driven by hand where exact ticks matter and by a shortened real timer where restarting matters.
 * That tick length is shared by all panels, so the test that changes it sets it back at its end.
 */
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

TEST(UpgradeLoadingWidget, ReconnectAfterTwentyOneTicksOnce) {
    ui_kit::UpgradeLoadingWidget panel(nullptr, false);
    QSignalSpy timeout(&panel, &ui_kit::UpgradeLoadingWidget::sendReconnectTimeOut);
    panel.startCountdown(false);
    // The panel has no accessor for its timer, which is found as a child object once
    // startCountdown has created it.
    auto* timer = panel.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000) << "a tick a second";
    EXPECT_EQ(panel.countdownLabel()->text(), "20s");
    // Stopped so that no real tick can add to the 21 counted ones.
    timer->stop();  // ticked by hand below
    QStringList shown;
    for (int tick = 0; tick < 21; ++tick) {
        // The slot is private, but the meta-object system can call it by name.
        QMetaObject::invokeMethod(&panel, "onTimeout");
        // The last tick hides the label without writing a new text, so 20 texts are collected, 19s
        // down to 0s.
        if (tick < 20) shown << panel.countdownLabel()->text();
    }
    EXPECT_EQ(shown.first(), "19s");
    EXPECT_EQ(shown.last(), "0s");
    EXPECT_EQ(timeout.count(), 1);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新结束，正在重连");
    EXPECT_TRUE(panel.countdownLabel()->isHidden());
    EXPECT_EQ(panel.secondsLeft(), 20);
}

TEST(UpgradeLoadingWidget, RestartsAndStages) {
    // Must come before startCountdown, since the timer takes its interval when it is created.
    ui_kit::UpgradeLoadingWidget::setTickMsForTesting(5);
    ui_kit::UpgradeLoadingWidget panel(nullptr, false);
    panel.startCountdown(false);
    // Below 18 means that at least three ticks have passed, so the return to 20 further down
    // proves a real reset.
    EXPECT_TRUE(kit_test::waitUntil([&] { return panel.secondsLeft() < 18; }));
    panel.startCountdown(true);
    EXPECT_EQ(panel.secondsLeft(), 20);
    // The restart must reuse the timer; a second one would make the count fall twice as fast.
    EXPECT_EQ(panel.findChildren<QTimer*>().size(), 1);
    const QString title = panel.titleLabel()->text();
    // An index out of range keeps the title but still hides the count and stops the timer.
    panel.showStage(5);
    EXPECT_EQ(panel.titleLabel()->text(), title);
    EXPECT_TRUE(panel.countdownLabel()->isHidden());
    auto* timer = panel.findChild<QTimer*>();
    EXPECT_FALSE(timer->isActive()) << "a stage ends the countdown";
    panel.showStage(1);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新遇到问题，正在重连");
    panel.showStage(2);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新成功，正在重连");
    panel.showStage(3);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新成功，正在重连") << "no fourth stage";
    panel.showStage(0);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新结束，正在重连");
    panel.showStage(-1);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新结束，正在重连") << "no stage before the first";

    // A new countdown after a stage shows the waiting text and the count.
    panel.startCountdown(false);
    // Compared with the text source itself, as the stage before it had replaced the title.
    EXPECT_EQ(panel.titleLabel()->text(), ui_kit::kit_texts::upgradeWaiting());
    EXPECT_FALSE(panel.countdownLabel()->isHidden());
    EXPECT_EQ(panel.countdownLabel()->text(), "20s");
    EXPECT_TRUE(timer->isActive());
    // Shown first, so that the hidden state checked below comes from stopAndHide.
    panel.show();
    panel.stopAndHide();
    EXPECT_EQ(panel.secondsLeft(), 20);
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(panel.isHidden());
    // Put back for the other tests: the one above expects an interval of 1000.
    ui_kit::UpgradeLoadingWidget::setTickMsForTesting(1000);
}

// The spinner, the title five pixels below it and the countdown right
// under the title, each centred across the panel and the three centred
// down it.
TEST(UpgradeLoadingWidget, SpinnerTitleAndCountdownStackInTheMiddle) {
    ui_kit::UpgradeLoadingWidget panel(nullptr, false);
    panel.resize(400, 300);
    // The panel is never shown here, so the layout has to be run by hand before geometry is read.
    panel.layout()->activate();
    const QWidget* spinner = panel.findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    const QRect title = panel.titleLabel()->geometry();
    const QRect countdown = panel.countdownLabel()->geometry();
    EXPECT_EQ(spinner->size(), QSize(52, 52));
    EXPECT_EQ(spinner->x(), (400 - 52) / 2);
    // QRect::bottom() is the last row inside the rectangle, so the next free row is one further;
    // the 5 is the spacing between spinner and title.
    EXPECT_EQ(title.top(), spinner->geometry().bottom() + 1 + 5);
    EXPECT_EQ(countdown.top(), title.bottom() + 1);
    // An odd remainder cannot be split evenly: a title 101 wide in 400 leaves 299, that is 149 on
    // one side and 150 on the other. Hence the tolerance of one pixel.
    EXPECT_LE(std::abs(title.left() - (400 - 1 - title.right())), 1);
    EXPECT_LE(std::abs(countdown.left() - (400 - 1 - countdown.right())), 1);
    EXPECT_LE(std::abs(spinner->y() - (300 - (countdown.bottom() + 1))), 1) << "as much room above as below";
}

// The panel's look: its turning picture, the title in white at 20 px, the
// count in grey at 16 px, over a dark translucent fill.
TEST(UpgradeLoadingWidget, PictureTextsAndFill) {
    using namespace client::theme;
    QWidget window;
    kit_test::whiteBeneath(window);
    window.resize(400, 300);
    auto* panel = new ui_kit::UpgradeLoadingWidget(&window, false);
    // The window has no layout, so the panel is sized by hand to cover it.
    panel->resize(400, 300);
    const auto* spinner = panel->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->imageName(), "upgrade/loading_upgrade.svg");
    // The spinner turns from construction on, without a countdown having started.
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_EQ(panel->titleLabel()->text(), ui_kit::kit_texts::upgradeWaiting());
    EXPECT_EQ(panel->titleLabel()->textColor(), kTextInversePrimary);
    EXPECT_EQ(panel->titleLabel()->textPixelSize(), 20);
    EXPECT_EQ(panel->titleLabel()->fontWeight(), 400);
    EXPECT_EQ(panel->countdownLabel()->text(), "20s");
    EXPECT_EQ(panel->countdownLabel()->textColor(), kTextGray208);
    EXPECT_EQ(panel->countdownLabel()->textPixelSize(), 16);
    EXPECT_EQ(panel->countdownLabel()->fontWeight(), 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage painted = window.grab().toImage();
    // The arc of a corner with radius 8 would cross this pixel and blend it with what lies
    // beneath, so the plain fill here shows a square corner.
    EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(2, 2), {kFillGray34Alpha179})) << "square corners off Windows 11";
    // A point near the bottom edge, below the centred spinner and texts, where nothing but the
    // fill is painted.
    EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(200, 290), {kFillGray34Alpha179}));
}

}  // namespace
