#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

namespace {

TEST(UpgradeLoadingWidget, ReconnectAfterTwentyOneTicksOnce) {
    ui_kit::UpgradeLoadingWidget panel(nullptr, false);
    QSignalSpy timeout(&panel, &ui_kit::UpgradeLoadingWidget::sendReconnectTimeOut);
    panel.startCountdown(false);
    auto* timer = panel.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    timer->stop();  // ticked by hand below
    QStringList shown;
    for (int tick = 0; tick < 21; ++tick) {
        QMetaObject::invokeMethod(&panel, "onTimeout");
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
    ui_kit::UpgradeLoadingWidget::setTickMsForTesting(5);
    ui_kit::UpgradeLoadingWidget panel(nullptr, false);
    panel.startCountdown(false);
    EXPECT_TRUE(kit_test::waitUntil([&] { return panel.secondsLeft() < 18; }));
    panel.startCountdown(true);
    EXPECT_EQ(panel.secondsLeft(), 20);
    EXPECT_EQ(panel.findChildren<QTimer*>().size(), 1);
    const QString title = panel.titleLabel()->text();
    panel.showStage(5);
    EXPECT_EQ(panel.titleLabel()->text(), title);
    EXPECT_TRUE(panel.countdownLabel()->isHidden());
    panel.showStage(1);
    EXPECT_EQ(panel.titleLabel()->text(), "被控端更新遇到问题，正在重连");
    panel.stopAndHide();
    EXPECT_EQ(panel.secondsLeft(), 20);
    ui_kit::UpgradeLoadingWidget::setTickMsForTesting(1000);
}

}  // namespace
