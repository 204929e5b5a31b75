// The video session's capture tracks: starting, switching, restarting,
// stopping and quitting capture, and the reaction to engine capture failures.

#include <unistd.h>

#include <system_error>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/video/display/display_layout.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/settings/bitrate_setting_manager.h"
#include "server_core/business/video/video_session.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Session";
constexpr int kSourceKindPipeWire = 2;
constexpr int kFailureTargetGone = 104;
constexpr int kFailureTargetChanged = 105;

}  // namespace

int VideoSession::mapTargetError(const std::error_code& error) {
    if (error == std::errc::permission_denied) return 32;
    if (error == std::errc::resource_unavailable_try_again) return 26;
    if (error == std::errc::connection_reset || error == std::errc::no_such_device) return 104;
    if (error == std::errc::invalid_argument) return 4;
    return 3;
}

bool VideoSession::sendVideoCaptureConfig(int track, int screen, int* detail, std::string_view caller, int line) {
    const VideoCaptureConfig& config = capture_settings_.currentConfig();
    ORVO_LOG_INFO(kTag) << "Call from: " << caller << ":" << line << "video_track_index:" << track
                        << " screen_id:" << screen
                        << " capture_controller_.mode():" << static_cast<int>(capture_controller_.mode())
                        << " fps_count:" << config.fps_count << " fps:" << config.fps
                        << " frame_quality:" << config.frame_quality << " second_screen_mode_:" << second_screen_mode_
                        << " second_screen_streamer_cursor_:" << second_screen_streamer_cursor_;
    std::int32_t fps = config.fps;
    if (config.fps_count > 0 && layout_) {
        bool degraded = false;
        const std::int32_t adjusted = layout_->adjustFps(config.fps_count, screen, &degraded);
        if (adjusted > 0) fps = adjusted;
    }
    std::optional<std::uint32_t> maxBitrate;
    if (bitrate_.hasLimit()) maxBitrate = static_cast<std::uint32_t>(bitrate_.limitBitsPerSecond());
    VideoCaptureParams params = capture_settings_.buildCaptureParams(fps, track, config.cursor_capture, maxBitrate);
    ORVO_LOG_INFO(kTag) << "chroma_sampling:" << params.chromaSampling << ", CaptureCodecType:" << params.codec
                        << ", max_scale_width:" << params.maxScaleWidth
                        << ", max_scale_height:" << params.maxScaleHeight
                        << ", frame_quality:" << params.frameQuality << ", fps:" << params.fps
                        << ", hdr:" << params.hdr;
    int sourceId = -1;
    platform::LinuxControlScreen target{-1, 0, 0, false, -1};
    std::error_code error;
    const std::vector<shared::streaming::ScreenSource> screens =
        layout_ ? layout_->screens() : std::vector<shared::streaming::ScreenSource>{};
    if (!binding_.prepareCapture(screens, screen, sourceId, &target, &error)) {
        const auto resumable = capture_controller_.resumableTracks();
        if (!resumable.contains(track)) capture_controller_.releaseScreen(screen);
        if (detail) *detail = mapTargetError(error);
        return false;
    }
    capture_controller_.setCurrentScreen(screenRecord(screen));
    const auto& rect = capture_controller_.currentRect();
    params.captureType = 0;
    params.screenId = sourceId;
    params.resolutionWidth = rect.width;
    params.resolutionHeight = rect.height;
    params.sourceKind = target.pipeWireStream ? kSourceKindPipeWire : 0;
    if (target.pipeWireStream) params.pipewireFd = target.pipeWireFd;
    const bool started = capture_controller_.startCapture(sourceId, false, params, detail);
    binding_.setScreenCaptured(started, screen);
    // The engine keeps a duplicate of the PipeWire descriptor.
    if (target.pipeWireFd >= 0) ::close(target.pipeWireFd);
    return started;
}

int VideoSession::startVideoCapture(int track, int screen, std::vector<shared::streaming::ScreenSource> scanned) {
    ORVO_LOG_INFO(kTag) << "video_track_index:" << track << " screen_id:" << screen;
    if (!scanned.empty() && layout_) layout_->applyScreenList(std::move(scanned));
    const std::vector<shared::streaming::ScreenSource> screens =
        layout_ ? layout_->screens() : std::vector<shared::streaming::ScreenSource>{};
    const int picked = capture_controller_.pickScreen(screen, screens);
    int sourceId = -1;
    std::error_code error;
    if (!binding_.prepareCapture(screens, picked, sourceId, nullptr, &error)) {
        reportVideoError(0, -1, "native capture target is unavailable", screen);
        return mapTargetError(error);
    }
    const int result = capture_controller_.assign(track, screen, screens);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "failed to assign capture screen. result:" << result << " track:" << track
                             << " screen:" << screen;
        return result;
    }
    int detail = 0;
    const bool started = sendVideoCaptureConfig(track, capture_controller_.screenOfTrack(track), &detail,
                                                "startVideoCapture", __LINE__);
    ORVO_LOG_INFO(kTag) << "detail:" << detail;
    if (started) return 0;
    // A refused start is a failure: the caller must not take the track as captured.
    return detail != 0 ? detail : 1;
}

bool VideoSession::doSwitchDesktop(int track, int screen, int* detail) {
    if (track == -1) {
        ORVO_LOG_ERROR(kTag) << "invalid track index";
        return false;
    }
    if (!screenRecord(screen)) ORVO_LOG_ERROR(kTag) << "invalid screen index:" << screen;
    const std::vector<shared::streaming::ScreenSource> screens =
        layout_ ? layout_->screens() : std::vector<shared::streaming::ScreenSource>{};
    int sourceId = -1;
    if (!binding_.prepareCapture(screens, screen, sourceId, nullptr, nullptr)) {
        reportVideoError(0, -1, "native capture target is unavailable", screen);
        return false;
    }
    const int current = capture_controller_.screenOfTrack(track);
    ORVO_LOG_INFO(kTag) << "switch desktop. screen_id:" << screen << ", cur_screen_id: " << current;
    capture_controller_.setTrackScreen(track, screen);
    const DesktopConfig& desktop = capture_controller_.desktop();
    setCaptureType(CaptureMode::Desktop, DesktopConfig{desktop.width, desktop.height, screen}, false);
    VideoCaptureConfig& config = capture_settings_.currentConfig();
    std::int32_t fps = config.fps;
    capture_settings_.adjustFpsForScreen(screenRecord(screen), fps);
    config.fps = fps;
    if (config.fps_count > 0 && layout_) {
        bool degraded = false;
        layout_->adjustFps(config.fps_count, screen, &degraded);
    }
    const bool result = sendVideoCaptureConfig(track, screen, detail, "doSwitchDesktop", __LINE__);
    if (screen != current) sendCaptureChange();
    return result;
}

void VideoSession::setCaptureType(CaptureMode mode, const CaptureConfigVariant& config, bool sendChangeNow) {
    const CaptureMode previous = capture_controller_.mode();
    bool isDiffValue = false;
    if (mode == CaptureMode::Desktop) {
        const auto* desktop = std::get_if<DesktopConfig>(&config);
        isDiffValue = desktop && desktop->screenId != capture_controller_.desktop().screenId;
    } else if (mode == CaptureMode::None) {
        ORVO_LOG_ERROR(kTag) << "unknown capture mode:" << static_cast<int>(mode);
    }
    capture_controller_.setMode(mode, config);
    if (mode == CaptureMode::None) {
        ORVO_LOG_INFO(kTag) << "set capture mode to none";
        return;
    }
    if (layout_) layout_->updateDesktopRect();
    const bool isDiffMode = mode != previous;
    if (isDiffMode && capture_type_changed_) capture_type_changed_(mode == CaptureMode::PoBo);
    ORVO_LOG_INFO(kTag) << "CaptureMode=" << static_cast<int>(mode) << ", is_diff_mode=" << isDiffMode
                        << ", is_diff_value=" << isDiffValue;
    if (!isDiffMode && !isDiffValue) return;
    if (sendChangeNow) {
        sendCaptureChange();
    } else {
        post([this] { sendCaptureChange(); });
    }
}

void VideoSession::switchDesktop(int screen) {
    ORVO_LOG_INFO(kTag) << "id:" << screen;
    refreshScreenState();
    if (capture_controller_.mode() == CaptureMode::None) {
        doSwitchDesktop(0, screenRecord(screen) ? screen : (layout_ ? layout_->primaryScreenId() : -1), nullptr);
    }
    sendScreenSources("switchDesktop", __LINE__, false);
}

void VideoSession::selectDesktop(int screen) {
    ORVO_LOG_INFO(kTag) << "screen_id: " << screen;
    switchDesktop(screen);
}

void VideoSession::stopCapture(int screen) {
    ORVO_LOG_INFO(kTag) << "screen_id:" << screen << " size:" << capture_controller_.tracks().size();
    logAssignments();
    if (screen == -1) {
        binding_.setScreenCaptured(false, -1);
        capture_controller_.stopAll();
    } else if (capture_controller_.isScreenAssigned(screen)) {
        binding_.setScreenCaptured(false, screen);
        capture_controller_.stopScreen(screen);
        capture_controller_.releaseScreen(screen);
    }
    sendScreenSources("stopCapture", __LINE__, false);
}

void VideoSession::restartCapture(int screen) {
    ORVO_LOG_INFO(kTag) << "screen_id:" << screen << " size:" << capture_controller_.tracks().size()
                        << " second_screen_mode_:" << second_screen_mode_;
    logAssignments();
    if (screen == -1) {
        if (capture_controller_.tracks().empty()) {
            startVideoCapture(0, -1, scanScreens());
            return;
        }
        const auto tracks = capture_controller_.tracks();
        for (const auto& [track, assigned] : tracks) {
            sendVideoCaptureConfig(track, assigned, nullptr, "restartCapture", __LINE__);
        }
        return;
    }
    if (capture_controller_.isScreenAssigned(screen)) return;
    int track = -1;
    for (const std::int32_t requested : capture_controller_.requestedTracks()) {
        if (!capture_controller_.isTrackAssigned(requested)) {
            track = requested;
            break;
        }
    }
    // A controller that opens a screen before it has a spare track (a
    // monitor added during the session) still gets the screen: the lowest
    // unused track carries it, and the engine announces that track to the
    // controller, which then asks for it.
    for (int candidate = 0; track == -1 && screenRecord(screen); ++candidate) {
        if (!capture_controller_.isTrackAssigned(candidate)) track = candidate;
    }
    ORVO_LOG_INFO(kTag) << "track id:" << track;
    if (track != -1) startVideoCapture(track, screen, {});
}

void VideoSession::quitCapture() {
    ORVO_LOG_INFO(kTag) << "quitCapture second_screen_mode_:" << second_screen_mode_;
    binding_.setScreenCaptured(false, -1);
    capture_controller_.stopAll();
    setCaptureType(CaptureMode::None, NoneConfig{}, true);
    const bool enabled = auto_lock_.isEnabled();
    ORVO_LOG_INFO(kTag) << "session_lock event=decision source=quit_capture enabled=" << enabled
                        << " second_screen_mode=" << second_screen_mode_;
    if (enabled) {
        const std::error_code code = session_locker_ ? session_locker_() : foundation::lockLinuxDesktopSession();
        if (code) {
            ORVO_LOG_ERROR(kTag) << "session_lock result=failed source=quit_capture code=" << code.value();
        } else {
            ORVO_LOG_INFO(kTag) << "session_lock result=requested source=quit_capture code=0";
        }
    }
    if (layout_) layout_->close(gui_notifier_->isConnected(), second_screen_mode_);
    capture_controller_.clear();
    MuteSettingManager::instance().stop();
}

int VideoSession::setRequestedTracks(const qz_pb::SendVideoTrackRequest& request) {
    ORVO_LOG_INFO(kTag) << "request size:" << request.video_track_index_size();
    logAssignments();
    // A longer list than any session's tracks is refused whole, before its
    // elements are looked at.
    if (static_cast<std::size_t>(request.video_track_index_size()) > kMaxRequestedTracks) {
        return kVideoTrackRequestRefused;
    }
    int code = 0;
    for (const std::int32_t track : request.video_track_index()) {
        if (track != -1 && !capture_controller_.addRequestedTrack(track)) code = kVideoTrackRequestRefused;
    }
    return code;
}

void VideoSession::onEventCaptureFailed(const foundation::CaptureFailure& failure) {
    const std::uint32_t current = context_.connection->currentHandle();
    if (failure.handle != current) {
        ORVO_LOG_ERROR(kTag) << "invalid handle=" << failure.handle << ", current handle=" << current;
        return;
    }
    ORVO_LOG_ERROR(kTag) << "handle=" << failure.handle << ", captureType=" << failure.captureType
                         << ", source_id=" << failure.sourceId << ", video_track_index=" << failure.videoTrackIndex
                         << ", error_code=" << failure.errorCode;
    if (failure.captureType == 0) {
        handleDesktopCaptureFailure(static_cast<int>(failure.videoTrackIndex), failure.errorCode);
    } else {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "onEventCaptureFailed";
    }
}

void VideoSession::handleDesktopCaptureFailure(int track, int errorCode) {
    ORVO_LOG_INFO(kTag) << "video_track_id:" << track << " size:" << capture_controller_.tracks().size();
    const int screen = capture_controller_.screenOfTrack(track);
    if (screen == -1) {
        ORVO_LOG_INFO(kTag) << "cannot find screen. video_track_id:" << track;
        return;
    }
    if (capture_controller_.mode() != CaptureMode::Desktop) {
        ORVO_LOG_ERROR(kTag) << "invalid. The CaptureMode=" << static_cast<int>(capture_controller_.mode());
        return;
    }
    if (errorCode != kFailureTargetGone && errorCode != kFailureTargetChanged) {
        capture_controller_.stopTrack(track);
        return;
    }
    capture_controller_.suspendTrack(track);
    refreshScreenState();
    const bool missing = screenRecord(screen) == nullptr;
    const bool multi = capture_controller_.supportsMultiScreen();
    ORVO_LOG_INFO(kTag) << "video_track_id:" << track << " screen_id:" << screen << " screen_missing:" << missing
                        << " support_multi_screen:" << multi << " size:" << capture_controller_.tracks().size();
    if (!missing) {
        sendVideoCaptureConfig(track, screen, nullptr, "handleDesktopCaptureFailure", __LINE__);
    } else {
        capture_controller_.releaseScreen(screen);
        if (!multi) {
            refreshScreenState();
            doSwitchDesktop(0, layout_ ? layout_->primaryScreenId() : -1, nullptr);
        }
    }
    updateDesktopRect();
    sendScreenSources("handleDesktopCaptureFailure", __LINE__, false);
}

}  // namespace host
