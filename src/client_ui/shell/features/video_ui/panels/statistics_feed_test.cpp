/*
 * Checks how the ball's record is picked and graded from a report, and that it agrees with the
 * statistics panel's record when one screen has two streams. A single report is changed step by
 * step, so the order of the blocks matters: the duplicate stream is added after the lookups by
 * screen, and the streams are cleared last.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_feed.h"

#include "client_core/connection/engine_events.h"
#include "client_ui/shell/features/video_ui/panels/session_panels.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"

#include <gtest/gtest.h>

namespace client_ui::video_ui {
namespace {

// Bandwidth and codec are derived from the screen number, so a result shows which stream it came
// from: screen 2 gives 2000 and "codec 2". The frame delay is half the network delay, which lets
// the two be graded differently.
MediaStreamStatistics streamOf(int screen, int frameRate, double delay, double loss) {
    MediaStreamStatistics s;
    s.screen_index = screen;
    s.render_framerate = frameRate;
    s.current_delay = delay;
    s.frame_total_delay = static_cast<int32_t>(delay / 2);
    s.current_packet_loss_rate = loss;
    s.band_width = 1000.0 * screen;
    s.codec = L"codec " + std::to_wstring(screen);
    return s;
}

// The ball shows the stream of its own screen, or the first stream when
// none is its own, graded by the presenter's levels.
TEST(StatisticsFeed, TheBallTakesItsOwnScreensStream) {
    ConnectionStatistics report;
    report.protocol = L"udp";
    report.candidate_type = L"relay";
    // The values fall on different levels: delays of 120 and 200 grade as 1 and 2, while their
    // halves, 60 and 100, grade as 0 and 1. Losses of 0.06 and 0.2 grade as 1 and 2.
    report.media_streams = {streamOf(1, 30, 40, 0.01), streamOf(2, 0, 120, 0.06), streamOf(3, 60, 200, 0.2)};

    const StatisticsBallData second = statisticsBallDataFrom(report, 2, 77);
    EXPECT_EQ(second.connectedSeconds, 77u);
    EXPECT_EQ(second.protocol, "udp");
    EXPECT_EQ(second.connectionType, "relay");
    EXPECT_EQ(second.pictureQuality, "codec 2");
    EXPECT_EQ(second.bitRate, 2000.0);
    EXPECT_EQ(second.frameRate, 1) << "no frames counts as one";
    EXPECT_EQ(second.networkDelay, 120.0);
    EXPECT_EQ(second.networkDelayLevel, 1);
    EXPECT_EQ(second.frameDelay, 60.0);
    EXPECT_EQ(second.frameDelayLevel, 0);
    EXPECT_EQ(second.lossRate, 0.06);
    EXPECT_EQ(second.lossLevel, 1);

    const StatisticsBallData third = statisticsBallDataFrom(report, 3, 0);
    EXPECT_EQ(third.pictureQuality, "codec 3");
    EXPECT_EQ(third.frameRate, 60);
    EXPECT_EQ(third.networkDelayLevel, 2);
    EXPECT_EQ(third.frameDelayLevel, 1);
    EXPECT_EQ(third.lossLevel, 2);

    EXPECT_EQ(statisticsBallDataFrom(report, 9, 0).pictureQuality, "codec 1") << "no stream of its own";

    report.is_lan_connection = true;
    EXPECT_EQ(statisticsBallDataFrom(report, 1, 0).connectionType, "LAN");

    // A report with two streams of one screen: the ball reads the one the
    // statistics panel reads, the first.
    report.media_streams.push_back(streamOf(2, 25, 10, 0));
    StatisticsPanelData panel;
    ASSERT_TRUE(statisticsPanelDataFrom(report, 2, &panel));
    // The added stream of screen 2 has 25 frames and the first has 0, so a result of 1 shows that
    // the first was read.
    EXPECT_EQ(panel.frameRate, 1);
    EXPECT_EQ(statisticsBallDataFrom(report, 2, 0).frameRate, panel.frameRate);
    EXPECT_EQ(statisticsBallDataFrom(report, 2, 0).networkDelay, panel.networkDelay);

    report.media_streams.clear();
    const StatisticsBallData none = statisticsBallDataFrom(report, 1, 5);
    EXPECT_EQ(none.connectedSeconds, 5u);
    EXPECT_EQ(none.protocol, "udp");
    EXPECT_EQ(none.pictureQuality, "");
    // No stream is read here, so this 1 is the record's own default and not the result of raising
    // a 0.
    EXPECT_EQ(none.frameRate, 1);
}

}  // namespace
}  // namespace client_ui::video_ui
