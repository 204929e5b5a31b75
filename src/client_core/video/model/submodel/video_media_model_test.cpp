// Audio playback of the session against a recording peer.

#include "client_core/video/model/submodel/video_media_model.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/recording_session_peer.h"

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

}  // namespace
}  // namespace client_core::video
