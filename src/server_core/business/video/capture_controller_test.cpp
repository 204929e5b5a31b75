#include "server_core/business/video/capture_controller.h"

#include <gtest/gtest.h>

#include <tuple>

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

// A suspended track that is given another screen, or whose screen is
// released, is no longer kept as stopped; a screen without a track has
// nothing to release.
TEST_F(CaptureControllerTest, AReassignedOrReleasedTrackIsNoLongerSuspended) {
    controller_.setMode(CaptureMode::Desktop, DesktopConfig{800, 600, 2});
    controller_.setTrackScreen(0, 2);
    controller_.suspendTrack(0);
    ASSERT_FALSE(controller_.stoppedTracks().empty());
    controller_.setTrackScreen(0, 3);
    EXPECT_TRUE(controller_.stoppedTracks().empty()) << "reassigned";
    controller_.suspendTrack(0);
    ASSERT_FALSE(controller_.stoppedTracks().empty());
    EXPECT_FALSE(controller_.releaseScreen(9));
    EXPECT_FALSE(controller_.stoppedTracks().empty()) << "another screen's release";
    EXPECT_TRUE(controller_.releaseScreen(3));
    EXPECT_TRUE(controller_.stoppedTracks().empty()) << "released";
    EXPECT_EQ(controller_.screenOfTrack(0), -1);
}

// Only an assigned track of a desktop capture on a connection is suspended;
// a track stopped outright is no longer kept as suspended.
TEST_F(CaptureControllerTest, SuspendNeedsADesktopTrackOnAConnection) {
    controller_.setTrackScreen(0, 2);
    controller_.suspendTrack(0);
    EXPECT_TRUE(streaming_.stops_.empty()) << "no desktop capture";
    controller_.setMode(CaptureMode::Desktop, DesktopConfig{800, 600, 2});
    controller_.suspendTrack(1);
    EXPECT_TRUE(streaming_.stops_.empty()) << "an unassigned track";
    connection_.connect(0);
    controller_.suspendTrack(0);
    EXPECT_TRUE(streaming_.stops_.empty()) << "no connection";
    connection_.connect(5);
    controller_.suspendTrack(0);
    ASSERT_EQ(streaming_.stops_.size(), 1u);
    EXPECT_TRUE(controller_.stopScreen(2));
    EXPECT_TRUE(controller_.stoppedTracks().empty()) << "stopped outright";
}

// Stopping "any screen" stops the main track; a screen without a track
// stops nothing. A reset forgets the mode, the desktop and suspended tracks.
TEST_F(CaptureControllerTest, StopScreenAndReset) {
    controller_.setMode(CaptureMode::Desktop, DesktopConfig{800, 600, 2});
    controller_.setTrackScreen(0, 2);
    EXPECT_FALSE(controller_.stopScreen(9));
    EXPECT_TRUE(streaming_.stops_.empty());
    EXPECT_TRUE(controller_.stopScreen(-1));
    EXPECT_EQ(streaming_.stops_, std::vector<uint32_t>{0});
    controller_.suspendTrack(0);
    ASSERT_FALSE(controller_.stoppedTracks().empty());
    controller_.reset();
    EXPECT_TRUE(controller_.stoppedTracks().empty());
    EXPECT_EQ(controller_.mode(), CaptureMode::None);
    EXPECT_EQ(controller_.desktop().width, 0);
    EXPECT_EQ(controller_.desktop().height, 0);
}

// Several screens are taken once two different tracks were asked for; a
// track asked again is no second one, and a reset forgets them.
TEST_F(CaptureControllerTest, MultiScreenNeedsTwoDifferentRequestedTracks) {
    EXPECT_FALSE(controller_.supportsMultiScreen());
    ASSERT_TRUE(controller_.addRequestedTrack(4));
    ASSERT_TRUE(controller_.addRequestedTrack(4));
    EXPECT_FALSE(controller_.supportsMultiScreen()) << "one track, asked twice";
    ASSERT_TRUE(controller_.addRequestedTrack(7));
    EXPECT_TRUE(controller_.supportsMultiScreen());
    EXPECT_EQ(controller_.requestedTracks(), (std::vector<std::int32_t>{4, 7}));
    controller_.reset();
    EXPECT_FALSE(controller_.supportsMultiScreen());
}

// A desktop capture takes the current screen's logical size and the
// caller's source and flag; the engine's code comes back as it was.
TEST_F(CaptureControllerTest, ADesktopStartCarriesTheCurrentScreensSize) {
    controller_.setMode(CaptureMode::Desktop, DesktopConfig{800, 600, 2});
    shared::streaming::ScreenSource wide = screen(4, false);
    wide.current = {10, 20, 1600, 900, 3200, 1800};
    ASSERT_TRUE(controller_.setCurrentScreen(&wide));
    EXPECT_FALSE(controller_.setCurrentScreen(nullptr));
    const auto& rect = controller_.currentRect();
    EXPECT_EQ(std::make_tuple(rect.left, rect.top, rect.width, rect.height, rect.pixelWidth, rect.pixelHeight),
              std::make_tuple(10, 20, 1600, 900, 3200, 1800));
    VideoCaptureParams params{};
    params.captureType = 5;
    streaming_.startResult_ = 9;
    int result = 0;
    EXPECT_FALSE(controller_.startCapture(3, true, params, &result));
    EXPECT_EQ(result, 9);
    EXPECT_EQ(params.captureType, 0);
    EXPECT_EQ(std::make_pair(params.resolutionWidth, params.resolutionHeight), std::make_pair(1600, 900));
    EXPECT_EQ(params.screenId, 3);
    EXPECT_TRUE(params.flag);
}

}  // namespace
}  // namespace host
