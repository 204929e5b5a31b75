#include "client_core/video/model/submodel/video_media_model.h"

#include "client_core/video/model/video_screen_state.h"
#include "utils/log/log_line.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Media";

}  // namespace

VideoMediaModel::VideoMediaModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer)
    : device_id_(std::move(deviceId)), peer_(std::move(peer)) {
    syncSession();
}

void VideoMediaModel::updateTrackScreenMap(bool multiTrack, const std::vector<shared::streaming::ScreenSource>& screens,
                                           int32_t singleScreenId) {
    map_track_to_screen_ = buildTrackScreenMap(multiTrack, screens, singleScreenId);
}

std::optional<int32_t> VideoMediaModel::screenOfTrack(int32_t track) const {
    auto found = map_track_to_screen_.find(track);
    if (found == map_track_to_screen_.end()) return std::nullopt;
    return found->second;
}

std::optional<int32_t> VideoMediaModel::trackOfScreen(int32_t screen) const {
    for (const auto& [track, mapped] : map_track_to_screen_) {
        if (track != -1 && mapped == screen) return track;
    }
    return std::nullopt;
}

bool VideoMediaModel::startScreenVideoRender(int32_t screen, void* window, bool skipStop) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "startScreenVideoRender failed, connection handle invalid";
        return false;
    }
    if (map_track_to_screen_.empty()) {
        ORVO_LOG_INFO(kTag) << "map_track_to_screen is empty";
    }
    const std::optional<int32_t> track = trackOfScreen(screen);
    if (!track) {
        ORVO_LOG_ERROR(kTag) << "video_render_start result=failed reason=track_missing";
        return false;
    }
    if (!window) {
        ORVO_LOG_ERROR(kTag) << "startScreenVideoRender failed, render window is null";
        return false;
    }
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "startScreenVideoRender failed, screen_ is nullptr";
        return false;
    }
    if (!screen_->isScreenOpened(screen)) {
        ORVO_LOG_WARN(kTag) << "startScreenVideoRender ignored, screen inactive";
        return false;
    }
    const int mode = screen_->videoMode();
    const int result = peer_->startVideoRender(window, *track, mode, skipStop);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "video_render_start result=failed video_track=" << *track << " code=" << result;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "video_render_start result=success video_track=" << *track << " render_mode=" << mode
                        << " skip_stop_render=" << (skipStop ? 1 : 0);
    return true;
}

bool VideoMediaModel::stopScreenVideoRender(int32_t screen) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "stopScreenVideoRender failed, connection handle invalid";
        return true;
    }
    if (map_track_to_screen_.empty()) {
        ORVO_LOG_INFO(kTag) << "map_track_to_screen is empty";
        return true;
    }
    const std::optional<int32_t> track = trackOfScreen(screen);
    if (!track) return true;
    const int result = peer_->stopVideoRender(*track);
    ORVO_LOG_INFO(kTag) << "Stop result:" << result << " video_track:" << *track;
    return result == 0;
}

void VideoMediaModel::stopTrackVideoRender(int32_t track) {
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "stopTrackVideoRender failed, connection handle invalid";
        return;
    }
    const int result = peer_->stopVideoRender(track);
    ORVO_LOG_INFO(kTag) << "Stop result:" << result << " video_track:" << track;
}

bool VideoMediaModel::releaseVideoWindow(void* window) { return !window || peer_->releaseVideoWindow(window); }

// Audio.

void VideoMediaModel::syncSession() {
    const uint32_t handle = peer_->available() ? peer_->sessionHandle() : 0;
    if (handle == session_handle_) return;
    session_handle_ = handle;
    audio_track_index_ = -1;
    rendering_audio_track_ = -1;
    if (!peer_->available()) return;
    if (const auto track = peer_->audioTrackIndex()) audio_track_index_ = *track;
}

void VideoMediaModel::onConnectionAudio(uint32_t handle, int32_t track) {
    syncSession();
    if (!peer_->available() || handle == 0 || handle != peer_->sessionHandle()) return;
    if (rendering_audio_track_ != -1 && rendering_audio_track_ != track) {
        peer_->stopAudioRender(rendering_audio_track_);
        rendering_audio_track_ = -1;
    }
    audio_track_index_ = track;
    tryStartAudioRender();
}

void VideoMediaModel::tryStartAudioRender() {
    if (!audio_wanted_.load() || rendering_audio_track_ != -1 || audio_track_index_ == -1 || !liveSession()) return;
    const int result = peer_->startAudioRender(audio_track_index_);
    if (result == 0) {
        rendering_audio_track_ = audio_track_index_;
        return;
    }
    ORVO_LOG_ERROR(kTag) << "startAudioRender failed, ret:" << result << ", audio_track_index:" << audio_track_index_;
}

void VideoMediaModel::startAudioRender() {
    syncSession();
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "startAudioRender failed, connection handle invalid";
        return;
    }
    audio_wanted_.store(true);
    if (audio_track_index_ == -1) {
        if (const auto track = peer_->audioTrackIndex()) audio_track_index_ = *track;
    }
    tryStartAudioRender();
}

void VideoMediaModel::stopAudioRender() {
    audio_wanted_.store(false);
    syncSession();
    if (!liveSession()) {
        ORVO_LOG_ERROR(kTag) << "stopAudioRender failed, connection handle invalid";
        return;
    }
    if (rendering_audio_track_ == -1) return;
    peer_->stopAudioRender(rendering_audio_track_);
    rendering_audio_track_ = -1;
}

}  // namespace client_core::video
