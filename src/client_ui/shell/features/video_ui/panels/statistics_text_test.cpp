/*
 * Checks the statistics text functions directly, without creating a widget. One test runs a table
 * of numeric edge cases, the other covers level colours and the sentences that depend on the UI
 * text table.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_text.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace client_ui::video_ui {
namespace {

TEST(StatisticsTextTest, NumbersAndUnits) {
    struct Case {
        QString actual;
        const char* expected;
    };
    // Most inputs sit on or just beside a limit, where a changed comparison or rounding would
    // show. A loss of 0.0123 is 12.3 thousandths, rounded up to 13, and so reads 1.3 where
    // ordinary rounding would give 1.2. The NaN rows pin the zero texts.
    const Case cases[] = {
        {bitRateText(1000000), "1000.0 Kbps"},
        {bitRateText(1000001), "1.0 Mbps"},
        {bitRateText(1000), "1000 bps"},
        {bitRateText(999.9), "999 bps"},
        {bitRateText(std::nan("")), "0 bps"},
        {bitRateText(2500), "2.5 Kbps"},
        {lossPercentText(0.0001), "0.1"},
        {lossPercentText(0), "0.0"},
        {lossPercentText(0.0123), "1.3"},
        {lossPercentText(std::nan("")), "0.0"},
        {wholeDelayText(999), "999"},
        {wholeDelayText(999.5), "999+"},
        {wholeDelayText(12.9), "12"},
        {wholeDelayText(std::nan("")), "0"},
        {preciseDelayText(12.345678), "12.3457"},
        {preciseDelayText(1000), "999+"},
        {preciseDelayText(999), "999"},
        // The session time keeps counting hours past a day.
        {sessionTimeText(90061), "25:01:01"},
        {sessionTimeText(0), "00:00:00"},
        {sessionTimeText(3599), "00:59:59"},
        {sessionTimeText(360000), "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, QString(c.expected));
}

TEST(StatisticsTextTest, LevelsAndConnectionTexts) {
    // The expected sentences below are English, so this object has to live until the end of the
    // test.
    const ui_text::testing::EnglishUiTexts english;
    EXPECT_EQ(levelColor(0), client::theme::kTextWhiteAlpha179);
    EXPECT_EQ(levelColor(1), client::theme::kTextPerformanceWarning);
    EXPECT_EQ(levelColor(2), client::theme::kTextPerformanceDanger);
    // Level 7 has no case of its own and takes the default colour, the same as level 0.
    EXPECT_EQ(levelColor(7), client::theme::kTextWhiteAlpha179);

    // The two spellings of relay show that the type is compared without regard to case.
    EXPECT_EQ(encryptionText("udp", "Relay"), "UDP Secure Connection On Relay");
    EXPECT_EQ(encryptionText("udp", "RELAY"), "UDP Secure Connection On Relay");
    EXPECT_EQ(encryptionText("tcp", "lan"), "TCP Secure Connection On Lan");
    EXPECT_EQ(encryptionText("udp", "P2P"), "UDP P2P");
    EXPECT_EQ(codecText("hardware", "hardware"), "Hardware Encoding/Hardware Decoding");
    // The capital H is deliberate input: the encoder kind is compared exactly, so this one reads
    // as software.
    EXPECT_EQ(codecText("Hardware", "software"), "Software Encoding/Software Decoding");
    EXPECT_EQ(codecText("hardware", "software"), "Hardware Encoding/Software Decoding");
    EXPECT_EQ(codecText("software", "hardware"), "Software Encoding/Hardware Decoding");
    EXPECT_EQ(captureText(""), "Unknown");
    EXPECT_EQ(captureText("unknown"), "Unknown");
    EXPECT_EQ(captureText("Unknown"), "Unknown");  // shown as it stands
    EXPECT_EQ(captureText("x11grab"), "x11grab");
}

}  // namespace
}  // namespace client_ui::video_ui
