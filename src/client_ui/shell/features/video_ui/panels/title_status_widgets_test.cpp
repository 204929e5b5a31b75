#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"

#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {
namespace {

TEST(TitleStatusWidgetsTest, ConnectionLevelFromDelayAndLoss) {
    struct Case {
        int delay;
        double loss;
        int level;
    };
    const Case cases[] = {{120, 0.08, 1},  {120, 0.1, 2},  {99, 0.04, 0},         {99, 0.04001, 0},
                          {99, 0.0491, 1}, {151, 0.0, 2},  {150, 0.0, 1},         {10, 0.5, 2},
                          {100, 0.0, 1},   {151, 0.05, 2}, {10, std::nan(""), 0}, {10, INFINITY, 0}};
    for (const auto& c : cases) EXPECT_EQ(connectionLevel(c.delay, c.loss), c.level) << c.delay << " " << c.loss;
}

TEST(TitleStatusWidgetsTest, SessionTimeAndWidth) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (int kind : {1, 4}) {
        ConnectionStatusWidget widget(kind);
        widget.setConnectedSeconds(100000);
        EXPECT_EQ(widget.timeText(), "27:46:40");  // no wrap after a day, whatever the kind
        widget.setConnectedSeconds(0);
        const auto* time = widget.findChild<QWidget*>("timeLabel");
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->pos(), QPoint(28, 12));
        const auto* timeText = qobject_cast<const ui_kit::ThemedLabel*>(time);
        ASSERT_NE(timeText, nullptr);
        EXPECT_EQ(timeText->textPixelSize(), 12);
        EXPECT_EQ(timeText->fontWeight(), 400);
        EXPECT_EQ(widget.width(), std::max(72, 28 + time->width())) << "as wide as its time, 72 at least";
        const auto* signal = widget.findChild<QWidget*>("signalStatusLabel");
        ASSERT_NE(signal, nullptr);
        EXPECT_EQ(signal->geometry(), QRect(4, 10, 20, 20));
        EXPECT_EQ(widget.signalButtonAnchor(), widget.mapToGlobal(QPoint(14, 30))) << "below the icon's middle";
        widget.onCurrentDelay(120, 0.1);
        EXPECT_EQ(widget.signalLevel(), 2);
    }
    ConnectionStatusWidget narrow(1);
    auto* narrowTime = narrow.findChild<ui_kit::ThemedLabel*>("timeLabel");
    ASSERT_NE(narrowTime, nullptr);
    narrowTime->setTextPixelSize(2);
    narrow.setConnectedSeconds(0);
    ASSERT_LT(28 + narrowTime->width(), 72);
    EXPECT_EQ(narrow.width(), 72) << "72 wide however narrow its time";
    PrivacyStatusWidget privacy;
    EXPECT_EQ(privacy.size(), QSize(26, 40));
    EXPECT_EQ(privacy.popupAnchor(), privacy.mapToGlobal(QPoint(14, 30))) << "below the button's middle";
    privacy.setPrivacyState(1);
    EXPECT_EQ(privacy.privacyState(), 1);
    privacy.setPrivacyState(7);
    EXPECT_EQ(privacy.privacyState(), 0);
}

}  // namespace
}  // namespace client_ui::video_ui
