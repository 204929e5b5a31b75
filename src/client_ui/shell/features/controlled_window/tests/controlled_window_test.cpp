#include "client_ui/shell/features/controlled_window/controlled_window.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_ui::controlled_window::ControlledWindow;
using client_ui::controlled_window::controlDurationText;

constexpr int64_t kMinute = 60 * 1000;

TEST(ControlledWindow, DurationCountsHoursPastADayIn64Bits) {
    struct Case {
        int64_t ms;
        QString text;
    };
    const Case cases[] = {
        {-5 * kMinute, ui_text::kN1MinuteS.arg(0)},
        {59 * kMinute + 59'999, ui_text::kN1MinuteS.arg(59)},
        {60 * kMinute, ui_text::kN1HourS.arg(1)},
        {(25 * 60 + 3) * kMinute, ui_text::kN1HourS2MinuteS.arg(25).arg(3)},
        // Past 2^31 milliseconds (about 24.8 days) nothing wraps.
        {int64_t{600} * 60 * kMinute + 7 * kMinute, ui_text::kN1HourS2MinuteS.arg(600).arg(7)},
    };
    for (const Case& c : cases) EXPECT_EQ(controlDurationText(c.ms), c.text) << c.ms;
}

TEST(ControlledWindow, ShowsTheControllerLiterallyAndItsDisconnectCarriesItsId) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    ControlledWindow window;
    window.showController(QStringLiteral("d-ctl"), QStringLiteral("<b>Boss</b> laptop"),
                          QDateTime::currentMSecsSinceEpoch() - 26 * 60 * kMinute);
    window.show();
    EXPECT_EQ(window.shownName(), QStringLiteral("<b>Boss</b> laptop"));
    EXPECT_EQ(window.shownDuration(), ui_text::kN1HourS.arg(26));
    QSignalSpy disconnect(&window, &ControlledWindow::disconnectRequested);
    window.disconnectButton()->click();
    ASSERT_EQ(disconnect.count(), 1);
    EXPECT_EQ(disconnect.at(0).at(0).toString(), QStringLiteral("d-ctl"));
}

}  // namespace
