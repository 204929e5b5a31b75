#include "server_core/business/video/capture_controller.h"

#include <algorithm>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_streaming_services.h"

namespace host {

CaptureController::CaptureController(foundation::IStreamingServices& streaming,
                                     foundation::IControlledConnection& connection)
    : streaming_(streaming), connection_(connection) {}

void CaptureController::setMode(CaptureMode mode, const CaptureConfigVariant& config) {
    if (mode != mode_) stopped_tracks_.clear();
    mode_ = mode;
    if (mode == CaptureMode::Desktop) desktop_ = std::get<DesktopConfig>(config);
}

std::int32_t CaptureController::screenOfTrack(std::int32_t track) const {
    const auto it = tracks_.find(track);
    return it == tracks_.end() ? -1 : it->second;
}

std::int32_t CaptureController::trackOfScreen(std::int32_t screen) const {
    for (const auto& [track, assigned] : tracks_) {
        if (assigned == screen) return track;
    }
    return -1;
}

std::int32_t CaptureController::pickScreen(std::int32_t screen,
                                           const std::vector<shared::streaming::ScreenSource>& screens) const {
    if (screen != -1) return screen;
    for (const auto& candidate : screens) {
        if (candidate.isPrimary && !isScreenAssigned(candidate.id)) return candidate.id;
    }
    for (const auto& candidate : screens) {
        if (!isScreenAssigned(candidate.id)) return candidate.id;
    }
    return -1;
}

int CaptureController::assign(std::int32_t track, std::int32_t screen,
                              const std::vector<shared::streaming::ScreenSource>& screens) {
    if (isTrackAssigned(track)) return 1;
    if (screen == -1) {
        screen = pickScreen(screen, screens);
        if (screen == -1) return 2;
    }
    if (isScreenAssigned(screen)) return 3;
    setTrackScreen(track, screen);
    return 0;
}

void CaptureController::setTrackScreen(std::int32_t track, std::int32_t screen) {
    stopped_tracks_.erase(track);
    tracks_[track] = screen;
}

bool CaptureController::releaseScreen(std::int32_t screen) {
    const std::int32_t track = trackOfScreen(screen);
    if (track == -1) return false;
    stopped_tracks_.erase(track);
    tracks_.erase(track);
    return true;
}

bool CaptureController::setCurrentScreen(const shared::streaming::ScreenSource* screen) {
    if (!screen) return false;
    const auto& rect = screen->current;
    current_rect_ = {rect.left, rect.top, rect.width, rect.height, rect.pixelWidth, rect.pixelHeight};
    desktop_.width = rect.width;
    desktop_.height = rect.height;
    return true;
}

bool CaptureController::startCapture(std::int32_t sourceId, bool flag, VideoCaptureParams& params, int* result) {
    if (mode_ == CaptureMode::Desktop) {
        params.captureType = 0;
        params.resolutionWidth = desktop_.width;
        params.resolutionHeight = desktop_.height;
        params.screenId = sourceId;
        params.flag = flag;
    }
    const int engineResult = streaming_.startVideoCapture(connection_.currentHandle(), &params);
    if (result) *result = engineResult;
    if (engineResult != 0 && engineResult != kCaptureResultUnchanged) return false;
    stopped_tracks_.erase(static_cast<std::int32_t>(params.videoTrackIndex));
    return true;
}

bool CaptureController::stopTrack(std::int32_t track) {
    stopped_tracks_.erase(track);
    return streaming_.stopVideoCapture(connection_.currentHandle(), static_cast<std::uint32_t>(track)) == 0;
}

void CaptureController::suspendTrack(std::int32_t track) {
    const std::uint32_t handle = connection_.currentHandle();
    if (mode_ != CaptureMode::Desktop || !isTrackAssigned(track) || handle == 0) return;
    const auto it = stopped_tracks_.find(track);
    if (it != stopped_tracks_.end() && it->second == handle) return;
    if (stopTrack(track)) stopped_tracks_[track] = handle;
}

bool CaptureController::stopScreen(std::int32_t screen) {
    if (screen == -1) return stopTrack(0);
    const std::int32_t track = trackOfScreen(screen);
    return track != -1 && stopTrack(track);
}

std::map<std::int32_t, std::int32_t> CaptureController::stopAll() {
    stopped_tracks_.clear();
    std::map<std::int32_t, std::int32_t> stopped = tracks_;
    for (const auto& [track, screen] : stopped) stopTrack(track);
    tracks_.clear();
    return stopped;
}

std::map<std::int32_t, std::int32_t> CaptureController::resumableTracks() const {
    std::map<std::int32_t, std::int32_t> resumable;
    if (mode_ != CaptureMode::Desktop) return resumable;
    for (const auto& [track, handle] : stopped_tracks_) {
        if (connection_.isCurrentHandle(handle) && isTrackAssigned(track)) resumable[track] = screenOfTrack(track);
    }
    return resumable;
}

bool CaptureController::addRequestedTrack(std::int32_t track) {
    if (requested_set_.count(track) != 0) return true;
    if (requested_tracks_.size() >= kMaxRequestedTracks) return false;
    requested_set_.insert(track);
    requested_tracks_.push_back(track);
    return true;
}

void CaptureController::reset() {
    clear();
    requested_tracks_.clear();
    requested_set_.clear();
    mode_ = CaptureMode::None;
    desktop_ = {};
}

void CaptureController::clear() {
    tracks_.clear();
    stopped_tracks_.clear();
}

}  // namespace host
