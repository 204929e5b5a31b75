// Audio playback of the session against a recording peer.

#include "client_core/video/model/submodel/video_media_model.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_screen_state.h"

namespace client_core::video {
namespace {

using testing::RecordingSessionPeer;

struct AudioFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    VideoMediaModel model{"dev-1", peer};
};

TEST(VideoMediaAudioTest, AWantedRenderStartsWhenTheSessionReportsItsTrack) {
    AudioFixture f;
    f.model.startAudioRender();
    EXPECT_TRUE(f.peer->audioStarts.empty()) << "no track yet";
    f.model.onConnectionAudio(99, 3);
    EXPECT_TRUE(f.peer->audioStarts.empty()) << "another session's event is ignored";
    f.model.onConnectionAudio(f.peer->handle, 3);
    EXPECT_EQ(f.peer->audioStarts, std::vector<int32_t>{3});
    EXPECT_EQ(f.model.renderingAudioTrack(), 3);
    f.model.onConnectionAudio(f.peer->handle, 3);
    EXPECT_TRUE(f.peer->audioStops.empty()) << "the same track again plays on";
    EXPECT_EQ(f.peer->audioStarts, std::vector<int32_t>{3});

    f.model.onConnectionAudio(f.peer->handle, 4);
    EXPECT_EQ(f.peer->audioStops, std::vector<int32_t>{3}) << "the old track stops for the new one";
    EXPECT_EQ(f.peer->audioStarts, (std::vector<int32_t>{3, 4}));

    f.model.stopAudioRender();
    EXPECT_EQ(f.peer->audioStops, (std::vector<int32_t>{3, 4}));
    f.model.onConnectionAudio(f.peer->handle, 5);
    EXPECT_EQ(f.peer->audioStarts.size(), 2u) << "not wanted any more";
}

TEST(VideoMediaAudioTest, ARefusedStartIsTriedAgainAtTheNextEvent) {
    AudioFixture f;
    f.peer->audioResult = -3;
    f.model.startAudioRender();
    f.model.onConnectionAudio(f.peer->handle, 2);
    EXPECT_EQ(f.model.renderingAudioTrack(), -1);
    f.peer->audioResult = 0;
    f.model.onConnectionAudio(f.peer->handle, 2);
    EXPECT_EQ(f.peer->audioStarts, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(f.model.renderingAudioTrack(), 2);
}

TEST(VideoMediaAudioTest, StopWithoutASessionClearsTheWish) {
    AudioFixture f;
    f.model.startAudioRender();
    f.peer->present = false;
    f.model.stopAudioRender();
    f.peer->present = true;
    f.model.onConnectionAudio(f.peer->handle, 1);
    EXPECT_TRUE(f.peer->audioStarts.empty());
}

TEST(VideoMediaAudioTest, ANewSessionForgetsTheTracksWithoutAStopAndTakesItsOwn) {
    AudioFixture f;
    f.model.startAudioRender();
    f.model.onConnectionAudio(f.peer->handle, 1);
    ASSERT_EQ(f.model.renderingAudioTrack(), 1);
    f.peer->handle = 8;
    f.peer->audioTrack = 6;
    f.model.startAudioRender();
    EXPECT_TRUE(f.peer->audioStops.empty()) << "the old session is gone";
    EXPECT_EQ(f.peer->audioStarts, (std::vector<int32_t>{1, 6}));
}

shared::streaming::ScreenSource onTrack(int32_t id, int32_t track) {
    shared::streaming::ScreenSource screen;
    screen.id = id;
    screen.videoTrackIndex = track;
    return screen;
}

TEST(VideoMediaRenderTest, EachScreenRendersOnItsOwnTrackAndFailuresAreReported) {
    AudioFixture f;
    VideoScreenState state(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, [] { return 2; });
    const std::vector<shared::streaming::ScreenSource> screens = {onTrack(4, 1), onTrack(5, 0), onTrack(6, -1)};
    state.mergeScreenState(screens);
    for (int id : {4, 5, 6}) state.requestCaptureRestart(id, true);
    f.model.setScreenState(&state);
    f.model.updateTrackScreenMap(true, screens, 9);
    EXPECT_EQ(f.model.screenOfTrack(1), 4);
    EXPECT_EQ(f.model.screenOfTrack(0), 5);
    EXPECT_FALSE(f.model.screenOfTrack(-1)) << "a screen without a track";

    int window = 0;
    EXPECT_TRUE(f.model.startScreenVideoRender(5, &window, true));
    EXPECT_TRUE(f.model.startScreenVideoRender(4, &window, false));
    ASSERT_EQ(f.peer->renderStarts.size(), 2u);
    EXPECT_EQ(f.peer->renderStarts[0].track, 0);
    EXPECT_TRUE(f.peer->renderStarts[0].skipStop);
    EXPECT_EQ(f.peer->renderStarts[1].track, 1);
    EXPECT_FALSE(f.peer->renderStarts[1].skipStop);
    EXPECT_EQ(f.peer->renderStarts[1].mode, 2);
    EXPECT_FALSE(f.model.startScreenVideoRender(6, &window, false));

    f.peer->renderResult = 3;
    EXPECT_FALSE(f.model.startScreenVideoRender(4, &window, false)) << "the engine refused";
    EXPECT_FALSE(f.model.stopScreenVideoRender(4));
    f.peer->renderResult = 0;
    EXPECT_TRUE(f.model.stopScreenVideoRender(5));
    EXPECT_EQ(f.peer->renderStops, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(f.model.stopScreenVideoRender(6)) << "nothing to stop";
    EXPECT_EQ(f.peer->renderStops.size(), 2u);
    f.model.stopTrackVideoRender(7);
    EXPECT_EQ(f.peer->renderStops.back(), 7);

    // A single track shows the screen it is given.
    f.model.updateTrackScreenMap(false, screens, 6);
    EXPECT_FALSE(f.model.startScreenVideoRender(4, &window, false));
    EXPECT_TRUE(f.model.startScreenVideoRender(6, &window, false));
    EXPECT_EQ(f.peer->renderStarts.back().track, 0);

    // Without a session nothing reaches the engine; a stop then has nothing left to do.
    const size_t starts = f.peer->renderStarts.size();
    const size_t stops = f.peer->renderStops.size();
    f.peer->handle = 0;
    EXPECT_FALSE(f.model.startScreenVideoRender(6, &window, false));
    EXPECT_TRUE(f.model.stopScreenVideoRender(6));
    f.model.stopTrackVideoRender(0);
    EXPECT_EQ(f.peer->renderStarts.size(), starts);
    EXPECT_EQ(f.peer->renderStops.size(), stops);
    EXPECT_TRUE(f.model.releaseVideoWindow(nullptr));
    EXPECT_TRUE(f.peer->releasedWindows.empty());
    EXPECT_TRUE(f.model.releaseVideoWindow(&window));
    EXPECT_EQ(f.peer->releasedWindows, std::vector<void*>{&window});

    // Without a screen state, or with an empty map, nothing renders.
    AudioFixture bare;
    bare.model.updateTrackScreenMap(true, screens, 9);
    EXPECT_FALSE(bare.model.startScreenVideoRender(4, &window, false)) << "no screen state";
    bare.model.updateTrackScreenMap(true, {}, 9);
    EXPECT_TRUE(bare.model.stopScreenVideoRender(4));
    EXPECT_TRUE(bare.peer->renderStops.empty());
}

}  // namespace
}  // namespace client_core::video
