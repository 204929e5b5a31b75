#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"

#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

namespace client_ui::video_ui {
namespace {

TEST(TitleStatusWidgetsTest, ConnectionLevelFromDelayAndLoss) {
    struct Case {
        int delay;
        double loss;
        int level;
    };
    const Case cases[] = {{120, 0.08, 1},  {120, 0.1, 2}, {99, 0.04, 0}, {99, 0.04001, 0},
                          {99, 0.0491, 1}, {151, 0.0, 2}, {150, 0.0, 1}, {10, 0.5, 2}};
    for (const auto& c : cases) EXPECT_EQ(connectionLevel(c.delay, c.loss), c.level) << c.delay << " " << c.loss;
}

TEST(TitleStatusWidgetsTest, SessionTimeAndWidth) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (int kind : {1, 4}) {
        ConnectionStatusWidget widget(kind);
        widget.setConnectedSeconds(100000);
        EXPECT_EQ(widget.timeText(), "27:46:40");  // no wrap after a day, whatever the kind
        widget.setConnectedSeconds(0);
        EXPECT_GE(widget.width(), 72);
        widget.onCurrentDelay(120, 0.1);
        EXPECT_EQ(widget.signalLevel(), 2);
    }
    PrivacyStatusWidget privacy;
    EXPECT_EQ(privacy.size(), QSize(26, 40));
    privacy.setPrivacyState(1);
    EXPECT_EQ(privacy.privacyState(), 1);
    privacy.setPrivacyState(7);
    EXPECT_EQ(privacy.privacyState(), 0);
}

}  // namespace
}  // namespace client_ui::video_ui
