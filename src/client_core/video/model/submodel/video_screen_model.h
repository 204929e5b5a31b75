#pragma once

// The session's screens as the session model sees them: owns the screen
// state once the presenter hands it over, holds back the controlled side's
// screen report until the session's video flows, keeps the sizes a session
// start asks for, re-sends the primary screen's render configuration
// (within the bitrate limit of an international connection) and sends the
// screen requests: screensaver update, capture restart and stop, virtual
// displays, the super screen, the private screen, automatic lock and the
// virtual mouse driver.
//
// Threading: used on the GUI thread; only the held screen report is guarded
// (the protocol channel hands reports in from the control thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "client_core/config/user_device_preference_store.h"
#include "client_core/video/model/connection_screen_info.h"
#include "client_core/video/model/submodel/session_peer.h"
#include "client_core/video/model/video_screen_state.h"

namespace qz_pb {
class Message;
}

namespace client_core::video {

// Results of updatePrivateScreen.
inline constexpr int32_t kPrivateScreenSent = 0;
inline constexpr int32_t kPrivateScreenFailed = 2;
inline constexpr int32_t kPrivateScreenUnsupported = 3;

class VideoScreenModel {
public:
    using BitrateLimitProvider = std::function<std::optional<int32_t>()>;  // Mbit/s
    using ConfigSender = std::function<void(int32_t screen, const VideoRenderConfig& config, int64_t& requestId)>;

    VideoScreenModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer);
    VideoScreenModel(const VideoScreenModel&) = delete;
    VideoScreenModel& operator=(const VideoScreenModel&) = delete;

    void setScreenState(std::unique_ptr<VideoScreenState> state) { screen_state_ = std::move(state); }
    VideoScreenState* screenState() const { return screen_state_.get(); }

    bool checkScreenResolution(int32_t screen, int32_t width, int32_t height) const;
    void selectScreenResolution(int32_t chosenWidth, int32_t chosenHeight, int32_t localWidth, int32_t localHeight);
    void fillVideoConnectConfig(VideoConnectConfig& config) const;

    void armInitialRenderConfig();
    // A bitrate limit also lowers the device's stored custom bitrate in
    // preferences, when given.
    void sendRenderConfig(bool initial, const BitrateLimitProvider& limit, const ConfigSender& sender,
                          config::UserDevicePreferences* preferences = nullptr);

    // ready: the report is returned for publishing now; otherwise it is held
    // until takeHeldScreenInfo.
    std::optional<ConnectionScreenInfo> holdScreenInfo(const ConnectionScreenInfo& info, bool ready);
    std::optional<ConnectionScreenInfo> takeHeldScreenInfo();
    void clearHeldScreenInfo();

    bool updateScreensaver();
    void restartScreenCapture(int32_t screen);
    void stopScreenCapture(int32_t screen);
    void createVirtualDisplay(int32_t width, int32_t height, int64_t& sequence);
    std::pair<int64_t, bool> removeVirtualDisplay(int32_t screen);
    void quitSuperScreen();
    void enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale);
    void enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale, int32_t fpsCount);
    int32_t updatePrivateScreen(bool checkVersion, int32_t type, const std::string& source);
    // 1 sent, 0 failed, -1 the peer cannot.
    int32_t setAutoLock(bool enabled);
    // 0 sent, 2 failed, -1 the peer cannot.
    int32_t setVirtualDriver(bool enabled);

private:
    void sendCaptureAction(int32_t action, int32_t screen, const char* event);
    // The RPC form: a fresh sequence number as envelope seq and request id.
    // False (with the failure logged) when there is no connection or no
    // sequence number.
    bool beginRpc(qz_pb::Message& message, const char* event, bool needPbChannel = false);
    bool sendLogged(const qz_pb::Message& message, const char* event);
    void enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale, int32_t reason, int32_t fpsCount);

    const std::string device_id_;
    std::shared_ptr<ISessionPeer> peer_;
    std::unique_ptr<VideoScreenState> screen_state_;
    mutable std::mutex held_screens_mutex_;
    ConnectionScreenInfo held_screen_info_;
    bool held_info_pending_ = false;
    int32_t chosen_width_ = -1;
    int32_t chosen_height_ = -1;
    int32_t local_width_ = 1920;
    int32_t local_height_ = 1080;
    bool render_config_armed_ = false;
    bool render_config_sent_ = false;
};

}  // namespace client_core::video
