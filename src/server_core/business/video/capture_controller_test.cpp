#include "server_core/business/video/capture_controller.h"

#include <gtest/gtest.h>

#include "server_core/business/video/video_test_fakes.h"

namespace host {
namespace {

shared::streaming::ScreenSource screen(std::int32_t id, bool primary) {
    shared::streaming::ScreenSource s;
    s.id = id;
    s.isPrimary = primary;
    s.current = {0, 0, 800, 600, 800, 600};
    return s;
}

class CaptureControllerTest : public ::testing::Test {
protected:
    CaptureControllerTest() { connection_.connect(5); }

    business::video::testing::FakeConnection connection_;
    business::video::testing::FakeStreamingServices streaming_;
    CaptureController controller_{streaming_, connection_};
    std::vector<shared::streaming::ScreenSource> screens_{screen(1, false), screen(2, true), screen(3, false)};
};

TEST_F(CaptureControllerTest, AssignPrefersAFreePrimaryScreen) {
    EXPECT_EQ(controller_.assign(0, -1, screens_), 0);
    EXPECT_EQ(controller_.screenOfTrack(0), 2);
    EXPECT_EQ(controller_.assign(0, 3, screens_), 1) << "track already assigned";
    EXPECT_EQ(controller_.assign(1, 2, screens_), 3) << "screen taken";
    EXPECT_EQ(controller_.assign(1, -1, screens_), 0);
    EXPECT_EQ(controller_.screenOfTrack(1), 1) << "then the first free screen";
    EXPECT_EQ(controller_.assign(2, -1, screens_), 0);
    EXPECT_EQ(controller_.assign(3, -1, screens_), 2) << "none left";
    EXPECT_EQ(controller_.trackOfScreen(3), 2);
}

TEST_F(CaptureControllerTest, SuspendedTracksResumeOnlyForTheSameConnection) {
    controller_.setMode(CaptureMode::Desktop, DesktopConfig{800, 600, 2});
    controller_.setTrackScreen(0, 2);
    controller_.suspendTrack(0);
    EXPECT_EQ(streaming_.stops_, std::vector<uint32_t>{0});
    controller_.suspendTrack(0);
    EXPECT_EQ(streaming_.stops_.size(), 1u) << "already stopped for this handle";
    EXPECT_EQ(controller_.resumableTracks(), (std::map<std::int32_t, std::int32_t>{{0, 2}}));

    VideoCaptureParams params{};
    streaming_.startResult_ = kCaptureResultUnchanged;
    EXPECT_TRUE(controller_.startCapture(0, false, params, nullptr)) << "unchanged counts as success";
    EXPECT_TRUE(controller_.stoppedTracks().empty());
    EXPECT_EQ(params.resolutionWidth, 800);
    EXPECT_EQ(params.screenId, 0);

    controller_.suspendTrack(0);
    connection_.connect(6);
    EXPECT_TRUE(controller_.resumableTracks().empty()) << "another connection";
    streaming_.startResult_ = 3;
    EXPECT_FALSE(controller_.startCapture(0, false, params, nullptr));
    EXPECT_FALSE(controller_.stoppedTracks().empty()) << "a refused start keeps it stopped";
    controller_.setMode(CaptureMode::None, NoneConfig{});
    EXPECT_TRUE(controller_.stoppedTracks().empty()) << "a mode change forgets stopped tracks";
}

}  // namespace
}  // namespace host
