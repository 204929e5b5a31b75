#pragma once

// The capture session for the one controller connected through the
// streaming engine: it follows the connection (handle, connect options,
// echo handshake, statistics, capture failures), keeps the capture
// configuration, maps the controller's video tracks onto screens and starts
// and stops the engine's capture, answers capture-configuration requests,
// follows display changes and recovers lost capture, and tells the
// controller the screen list, the capture type, errors, the lock state and
// the capture setting. One instance lives as long as the video module.
//
// Threading: the main loop. Engine signals arrive there; the echo retries
// of the connection lifecycle and the 20 s layout check fire on the timer
// thread and only post to the main loop; posted work is dropped after
// shutdown.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "server_core/business/video/capture_controller.h"
#include "server_core/business/video/settings/video_capture_settings.h"
#include "server_core/business/video/video_connection_lifecycle.h"
#include "server_core/business/video/video_messages.h"
#include "server_core/foundation/business_context.h"
#include "server_core/foundation/streaming_events.h"
#include "shared/streaming/screen_source.h"
#include "utils/thread_runtime/timer.h"
#include "utils/thread_runtime/weak_callback.h"

namespace qz_pb {
class ConnectOptions;
class FeatureFlag;
class Message;
class SendVideoTrackRequest;
}  // namespace qz_pb

namespace host {

class AutoLockSettingManager;
class BitrateSettingManager;
class DisplayLayout;
namespace business::video {
class LinuxDesktopBinding;
}

// setRequestedTracks' refusal, logged by the module with the request's answer.
inline constexpr int kVideoTrackRequestRefused = 1;

// What the input module needs to map controller coordinates onto screens.
struct ScreenLayoutSnapshot {
    std::vector<std::int32_t> requestedTracks;
    CaptureController::ScreenRect currentRect;
    std::vector<shared::streaming::ScreenSource> screens;
};

// The resolution part of a capture-configuration request.
struct ResolutionRequest {
    std::int32_t type = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dpi = 0;
};

class VideoSession {
public:
    // Replaces the logind lock of quitCapture (tests).
    using SessionLocker = std::function<std::error_code()>;

    VideoSession(foundation::BusinessContext& context, DisplayLayout* layout,
                 std::function<void(bool)> captureTypeChanged, BitrateSettingManager& bitrate,
                 AutoLockSettingManager& autoLock, business::video::LinuxDesktopBinding& binding);
    ~VideoSession();
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;

    // Connection events.
    void onConnectionHandleChanged(const std::uint32_t& handle);
    void onControllerConnected(const bool& connected);
    void onConnectionStatistics(const foundation::ConnectionStatistics& statistics);
    void onConnectionData(const foundation::ConnectionData& data);
    void onEventCaptureFailed(const foundation::CaptureFailure& failure);
    void onDataChannelOpened(std::string name);
    void onPeerFeatureFlags(const std::string& echoArgs, const qz_pb::FeatureFlag& flags);

    bool sendControlData(const qz_pb::Message& message);
    bool sendTextData(qz_pb::Message& message);

    bool sendScreenSources(std::string_view caller, int line, bool alsoAsSignal);
    bool sendScreenInfo();
    bool sendPendingScreenInfo();
    ScreenLayoutSnapshot screenLayoutSnapshot() const;

    void acquireSystemInfo(bool isRemote);
    void handleConnectOptions(const qz_pb::ConnectOptions& options);
    void sendCaptureChange();
    void reportVideoError(int mode, int errorCode, const std::string& message, int typeValue);
    void reportError(int errorCode, const std::string& message, int typeValue);
    void sendSystemLockState();
    void sendCaptureSettingSync(bool toClient, bool toController);
    void reportConnectStartEvent(bool forceVirtualDisplay);
    void publishCaptureSettingResponse(const std::string& serialized);
    void cleanupOnDisconnect();
    void shutdown();
    bool isControllerConnected() const;
    utils::Signal<>& displayPeerReadyEvent();
    void setCursorCaptureCallback(std::function<void(bool)> callback);
    void setSessionLocker(SessionLocker locker) { session_locker_ = std::move(locker); }

    // Capture tracks and engine capture.
    bool sendVideoCaptureConfig(int track, int screen, int* detail, std::string_view caller, int line);
    int startVideoCapture(int track, int screen, std::vector<shared::streaming::ScreenSource> scanned);
    bool doSwitchDesktop(int track, int screen, int* detail);
    void switchDesktop(int screen);
    void selectDesktop(int screen);
    void stopCapture(int screen);
    void restartCapture(int screen);
    void quitCapture();
    // 0, or kVideoTrackRequestRefused for a list longer than
    // kMaxRequestedTracks (nothing kept) or tracks past that many kept ones
    // (those dropped, the others kept).
    int setRequestedTracks(const qz_pb::SendVideoTrackRequest& request);
    void setCaptureType(CaptureMode mode, const CaptureConfigVariant& config, bool sendChangeNow);
    void handleDesktopCaptureFailure(int track, int errorCode);

    // Capture configuration requests.
    void applyCaptureConfig(int screenId, const VideoCaptureConfig& newSettings, const ResolutionRequest& resolution,
                            std::vector<CaptureConfigError>& errors, bool fromCaptureSetting);
    void setCaptureConfigEx(int track, int screenId, VideoCaptureConfig newSettings,
                            const ResolutionRequest& resolution, std::vector<CaptureConfigError>& errors,
                            bool fromCaptureSetting);
    bool doSetCaptureConfig(int track, int screenId, const VideoCaptureConfig& newSettings,
                            const ResolutionRequest& resolution, int* detail, std::vector<CaptureConfigError>& errors);
    void setCaptureFps(int fps, std::vector<CaptureConfigError>& errors);
    void setCaptureFrameQuality(int quality, std::vector<CaptureConfigError>& errors);
    void setCaptureCursorCapture(bool enabled, std::vector<CaptureConfigError>& errors);
    void setCaptureScreen(int screenId, std::vector<CaptureConfigError>& errors);
    void setCaptureResolution(int width, int height, std::vector<CaptureConfigError>& errors);

    // Display updates and capture recovery.
    void refreshScreenState();
    void updateCurrentScreenRect();
    void updateDesktopRect();
    int currentScreenId() const;
    bool changeResolution(int screen, int resolutionType, int width, int height, bool* changed,
                          std::vector<CaptureConfigError>& errors);
    void onEventDpiChange();
    // The main-loop step of the 20 s layout check.
    void checkScreenLayout();

    const CaptureController& captureController() const { return capture_controller_; }
    VideoCaptureSettings& captureSettings() { return capture_settings_; }
    business::video::VideoConnectionLifecycle& lifecycle() { return *lifecycle_; }
    std::int32_t requestedFps() const { return requested_fps_; }

private:
    void sendFeatureFlags();
    void onTimerCheckScreenLayout(utils::Timer& timer);
    void post(std::function<void()> work);
    // The error code of a capture target that could not be prepared.
    static int mapTargetError(const std::error_code& error);
    const shared::streaming::ScreenSource* screenRecord(int screenId) const;
    std::vector<shared::streaming::ScreenSource> scanScreens() const;
    void restartAllTracks(const char* caller, int line, int* detail, bool& ok);
    void logAssignments() const;
    void saveCaptureConfig(CaptureConfigVariant* savedConfig, VideoCaptureConfig* savedSettings) const;

    foundation::IStreamingServices& streaming_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> weak_;
    utils::Timer layout_check_timer_;
    VideoCaptureSettings capture_settings_;
    CaptureController capture_controller_;
    bool second_screen_mode_ = false;
    bool second_screen_streamer_cursor_ = false;
    ResolutionRequest second_screen_resolution_{1, -1, -1, 0};
    std::int32_t requested_fps_ = 30;
    std::unique_ptr<business::video::VideoConnectionLifecycle> lifecycle_;
    std::unique_ptr<VideoGuiNotifier> gui_notifier_;
    std::unique_ptr<QosReporter> qos_reporter_;
    foundation::BusinessContext& context_;
    BitrateSettingManager& bitrate_;
    AutoLockSettingManager& auto_lock_;
    std::function<void(bool)> capture_type_changed_;
    std::function<void(bool)> cursor_capture_changed_;
    business::video::LinuxDesktopBinding& binding_;
    DisplayLayout* layout_;
    SessionLocker session_locker_;
    bool shut_down_ = false;
};

}  // namespace host
