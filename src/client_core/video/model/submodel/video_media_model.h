#pragma once

// Which video track of the session carries which remote screen, the
// engine's render of a screen's video into a native window of the session
// window, and the playback of the session's audio track. Audio the user
// wants starts once the session has reported its track; a new session
// forgets the old tracks without stopping them (the engine ended them).
//
// Threading: used on the GUI thread; only the audio wish is atomic.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/video/model/submodel/session_peer.h"
#include "shared/streaming/screen_source.h"

namespace client_core::video {

class VideoScreenState;

class VideoMediaModel {
public:
    VideoMediaModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer);
    VideoMediaModel(const VideoMediaModel&) = delete;
    VideoMediaModel& operator=(const VideoMediaModel&) = delete;

    // Not owned: the screen model owns the state.
    void setScreenState(VideoScreenState* state) { screen_ = state; }
    void updateTrackScreenMap(bool multiTrack, const std::vector<shared::streaming::ScreenSource>& screens,
                              int32_t singleScreenId);
    std::optional<int32_t> screenOfTrack(int32_t track) const;
    // Only a screen whose capture the controller opened is rendered.
    bool startScreenVideoRender(int32_t screen, void* window, bool skipStop);
    bool stopScreenVideoRender(int32_t screen);
    void stopTrackVideoRender(int32_t track);
    bool releaseVideoWindow(void* window);

    // The session `handle` reported audio track `track`.
    void onConnectionAudio(uint32_t handle, int32_t track);
    void startAudioRender();
    void stopAudioRender();
    int32_t renderingAudioTrack() const { return rendering_audio_track_; }

private:
    void syncSession();
    void tryStartAudioRender();
    bool liveSession() const { return peer_->available() && peer_->sessionHandle() != 0; }
    std::optional<int32_t> trackOfScreen(int32_t screen) const;

    const std::string device_id_;
    std::shared_ptr<ISessionPeer> peer_;
    VideoScreenState* screen_ = nullptr;
    std::map<int32_t, int32_t> map_track_to_screen_;
    uint32_t session_handle_ = 0;
    int32_t audio_track_index_ = -1;
    int32_t rendering_audio_track_ = -1;
    std::atomic<bool> audio_wanted_{false};
};

}  // namespace client_core::video
