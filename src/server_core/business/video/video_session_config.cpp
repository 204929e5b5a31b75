// The video session's answers to the controller's capture-configuration
// requests: which change restarts which tracks, the rollback of a failed
// change, and the error entries of the reply.

#include "server_core/business/video/display/display_layout.h"
#include "server_core/business/video/video_session.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Session";
constexpr std::int32_t kClientWindows = 3;
constexpr std::int32_t kControlConnectAssistance = 2;
constexpr std::int32_t kFeatureChromaSampling = 3;

}  // namespace

void VideoSession::saveCaptureConfig(CaptureConfigVariant* savedConfig, VideoCaptureConfig* savedSettings) const {
    if (capture_controller_.mode() == CaptureMode::Desktop) {
        *savedConfig = capture_controller_.desktop();
    } else {
        ORVO_LOG_ERROR(kTag) << "unknown capture mode: " << static_cast<int>(capture_controller_.mode());
        *savedConfig = DesktopConfig{};
    }
    *savedSettings = capture_settings_.currentConfig();
}

void VideoSession::applyCaptureConfig(int screenId, const VideoCaptureConfig& newSettings,
                                      const ResolutionRequest& resolution, std::vector<CaptureConfigError>& errors,
                                      bool fromCaptureSetting) {
    const auto tracks = capture_controller_.tracks();
    ORVO_LOG_INFO(kTag) << "screen_id:" << screenId << " track size:" << tracks.size();
    if (tracks.size() == 1) {
        const auto& [track, screen] = *tracks.begin();
        setCaptureConfigEx(track, screenId == -2 ? screen : screenId, newSettings, resolution, errors,
                           fromCaptureSetting);
        return;
    }
    if (screenId == -2) {
        for (const auto& [track, screen] : tracks) {
            ORVO_LOG_INFO(kTag) << "track_id:" << track << " screen_id:" << screen;
            if (screen != -1) setCaptureConfigEx(track, screen, newSettings, resolution, errors, fromCaptureSetting);
        }
        return;
    }
    const int track = capture_controller_.trackOfScreen(screenId);
    if (track == -1) {
        ORVO_LOG_ERROR(kTag) << "can not find track for screen_id:" << screenId;
        return;
    }
    setCaptureConfigEx(track, screenId, newSettings, resolution, errors, fromCaptureSetting);
}

void VideoSession::setCaptureConfigEx(int track, int screenId, VideoCaptureConfig newSettings,
                                      const ResolutionRequest& resolution, std::vector<CaptureConfigError>& errors,
                                      bool fromCaptureSetting) {
    ORVO_LOG_INFO(kTag) << "screen_id:" << screenId;
    const shared::feature_flags::FeatureHelper* helper = context_.connection->featureHelper();
    const std::int32_t flag = helper ? helper->peerCaptureSetting() : 0;
    ORVO_LOG_INFO(kTag) << "from_capture_setting:" << fromCaptureSetting << " flag:" << flag;
    const VideoCaptureConfig& current = capture_settings_.currentConfig();
    if (flag >= kFeatureChromaSampling && !fromCaptureSetting) {
        ORVO_LOG_WARN(kTag) << "receive old protocol from new version. origin_chroma:" << current.chroma_sampling
                            << " new_chroma:" << newSettings.chroma_sampling;
        newSettings.chroma_sampling = current.chroma_sampling;
    }
    std::int32_t fps = newSettings.fps;
    requested_fps_ = fps;
    int screen = screenId;
    if (screen == -1 && capture_controller_.mode() == CaptureMode::Desktop) {
        screen = capture_controller_.screenOfTrack(0);
    }
    bool degraded = false;
    if (screen != -1) {
        capture_settings_.adjustFpsForScreen(screenRecord(screen), fps, &degraded);
        ORVO_LOG_INFO(kTag) << "adjust fps to " << fps << " for screen " << screen;
    }
    const std::uint32_t requestedChroma = capture_settings_.negotiateConfigFps(newSettings, fps);
    if (layout_) layout_->adjustFps(newSettings.fps_count, screen, &degraded);
    CaptureConfigVariant savedConfig;
    VideoCaptureConfig savedSettings;
    saveCaptureConfig(&savedConfig, &savedSettings);
    const CaptureMode previousMode = capture_controller_.mode();
    int detail = 0;
    if (doSetCaptureConfig(track, screen, newSettings, resolution, &detail, errors)) {
        capture_settings_.collectErrorDetails(requestedChroma, detail, degraded, newSettings, savedSettings, errors);
        if (cursor_capture_changed_) cursor_capture_changed_(capture_settings_.currentConfig().cursor_capture);
        return;
    }
    if (errors.empty()) errors.push_back({-2, "", ""});
    setCaptureType(previousMode, savedConfig, true);
    capture_settings_.currentConfig() = savedSettings;
    const bool restored = sendVideoCaptureConfig(track, screen, nullptr, "setCaptureConfigEx", __LINE__);
    ORVO_LOG_INFO(kTag) << "restoring is_ok=" << restored;
}

bool VideoSession::doSetCaptureConfig(int track, int screen, const VideoCaptureConfig& newSettings,
                                      const ResolutionRequest& resolution, int* detail,
                                      std::vector<CaptureConfigError>& errors) {
    if (!capture_controller_.isTrackAssigned(track)) {
        ORVO_LOG_ERROR(kTag) << "can not find track_id:" << track;
        return false;
    }
    const int currentScreen = capture_controller_.screenOfTrack(track);
    ORVO_LOG_INFO(kTag) << "track_id:" << track << " target screen_id:" << screen
                        << " current screen_id:" << currentScreen;
    capture_settings_.applyConfig(newSettings);
    bool needChanged = false;
    if (resolution.width > 0 && resolution.height > 0) {
        bool changed = false;
        needChanged = changeResolution(screen, resolution.type, resolution.width, resolution.height, &changed, errors);
        ORVO_LOG_INFO(kTag) << "need_changed_resolution:" << needChanged << " result:" << changed;
        if (needChanged && !changed) {
            ORVO_LOG_ERROR(kTag) << "Failed to change resolution for screen_id=" << screen;
            return false;
        }
    }
    refreshScreenState();
    const VideoCaptureConfig& config = capture_settings_.currentConfig();
    ORVO_LOG_INFO(kTag) << "capture mode=" << static_cast<int>(capture_controller_.mode()) << ", fps=" << config.fps
                        << " fps_count:" << config.fps_count << ", screen_id=" << screen << ", track_id=" << track;
    if (capture_controller_.mode() == CaptureMode::None) return true;
    const int target = screenRecord(screen) ? screen : (layout_ ? layout_->primaryScreenId() : -1);
    bool result = false;
    if (capture_controller_.tracks().empty()) {
        result = doSwitchDesktop(0, target, detail);
    } else if (capture_controller_.screenOfTrack(track) == screen) {
        result = sendVideoCaptureConfig(track, screen, detail, "doSetCaptureConfig", __LINE__);
    } else {
        result = doSwitchDesktop(track, target, detail);
    }
    if (!result) return false;
    const bool needChangeDpi = !needChanged || config.client_type != kClientWindows;
    ORVO_LOG_INFO(kTag) << "need_change_dpi:" << needChangeDpi;
    if (needChangeDpi && layout_ &&
        layout_->applyDpi(screen, second_screen_mode_, resolution.width, resolution.height, resolution.dpi,
                          config.control_connect_type != kControlConnectAssistance)) {
        refreshScreenState();
        updateCurrentScreenRect();
        result = sendVideoCaptureConfig(track, screen, detail, "doSetCaptureConfig", __LINE__);
    }
    sendScreenSources("doSetCaptureConfig", __LINE__, false);
    ORVO_LOG_INFO(kTag) << "is_ok=" << result;
    return result;
}

void VideoSession::restartAllTracks(const char* caller, int line, int* detail, bool& ok) {
    const auto tracks = capture_controller_.tracks();
    for (const auto& [track, screen] : tracks) {
        if (!sendVideoCaptureConfig(track, screen, detail, caller, line)) ok = false;
    }
}

void VideoSession::setCaptureFps(int fps, std::vector<CaptureConfigError>& errors) {
    ORVO_LOG_INFO(kTag) << "fps=" << fps;
    bool degraded = false;
    if (!capture_settings_.adjustFpsForScreen(screenRecord(capture_controller_.screenOfTrack(0)), fps, &degraded)) {
        errors.push_back({-1, "", ""});
        return;
    }
    VideoCaptureConfig& config = capture_settings_.currentConfig();
    const std::int32_t previous = config.fps;
    bool ok = true;
    if (fps != previous) {
        config.fps = fps;
        restartAllTracks("setCaptureFps", __LINE__, nullptr, ok);
    }
    ORVO_LOG_INFO(kTag) << "is_ok=" << ok << ", original_fps=" << previous << ", fps=" << fps;
    if (ok) {
        errors.push_back({degraded ? -3 : 0, "", ""});
        return;
    }
    errors.push_back({-2, "", ""});
    config.fps = previous;
    bool restored = true;
    restartAllTracks("setCaptureFps", __LINE__, nullptr, restored);
    ORVO_LOG_INFO(kTag) << "restoring is_ok=" << restored;
}

void VideoSession::setCaptureFrameQuality(int quality, std::vector<CaptureConfigError>& errors) {
    ORVO_LOG_INFO(kTag) << "fq=" << quality;
    capture_settings_.currentConfig().frame_quality = quality;
    int detail = 0;
    bool ok = true;
    restartAllTracks("setCaptureFrameQuality", __LINE__, &detail, ok);
    ORVO_LOG_INFO(kTag) << "is_ok=" << ok;
    errors.push_back({!ok ? -2 : (detail == kCaptureResultUnchanged ? -4 : 0), "", ""});
}

void VideoSession::setCaptureCursorCapture(bool enabled, std::vector<CaptureConfigError>& errors) {
    ORVO_LOG_INFO(kTag) << "cursor_capture=" << enabled;
    capture_settings_.currentConfig().cursor_capture = enabled;
    bool ok = true;
    restartAllTracks("setCaptureCursorCapture", __LINE__, nullptr, ok);
    ORVO_LOG_INFO(kTag) << "is_ok=" << ok;
    if (!ok) {
        errors.push_back({-2, "", ""});
        return;
    }
    if (cursor_capture_changed_) cursor_capture_changed_(enabled);
    errors.push_back({0, "", ""});
}

void VideoSession::setCaptureScreen(int screenId, std::vector<CaptureConfigError>& errors) {
    ORVO_LOG_INFO(kTag) << "screen_id=" << screenId;
    if (!screenRecord(screenId)) {
        ORVO_LOG_ERROR(kTag) << "invalid screen index: " << screenId;
        errors.push_back({-1, "invalid argument", ""});
        return;
    }
    const int previous = capture_controller_.screenOfTrack(0);
    if (screenId != previous) {
        const bool ok = doSwitchDesktop(0, screenId, nullptr);
        ORVO_LOG_INFO(kTag) << "is_ok=" << ok;
        if (!ok) {
            errors.push_back({-2, "config failed", ""});
            const bool restored = doSwitchDesktop(0, previous, nullptr);
            ORVO_LOG_INFO(kTag) << "restoring is_ok=" << restored;
            return;
        }
    }
    errors.push_back({0, "", ""});
}

void VideoSession::setCaptureResolution(int width, int height, std::vector<CaptureConfigError>& errors) {
    ORVO_LOG_INFO(kTag) << "res_width=" << width << ", res_height=" << height;
    if (width > 0 && height > 0 && capture_controller_.mode() == CaptureMode::Desktop) {
        const DesktopConfig& desktop = capture_controller_.desktop();
        if (width == desktop.width && height == desktop.height) {
            ORVO_LOG_INFO(kTag) << "same resolution, do nothing";
            errors.push_back({0, "", ""});
            return;
        }
        const int screen = capture_controller_.screenOfTrack(0);
        if (screenRecord(screen)) {
            bool changed = false;
            const bool needChanged = changeResolution(screen, 1, width, height, &changed, errors);
            ORVO_LOG_INFO(kTag) << "has_changed=" << needChanged << ", result=" << changed;
            if (needChanged && changed) {
                errors.push_back({0, "", ""});
                layout_->refreshScreens();
                layout_->updateDesktopRect();
                sendScreenSources("setCaptureResolution", __LINE__, false);
            } else {
                errors.push_back({-2, "config failed", ""});
            }
            return;
        }
    }
    errors.push_back({-1, "invalid argument", ""});
}

}  // namespace host
