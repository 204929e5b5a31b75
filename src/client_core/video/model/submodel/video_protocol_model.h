#pragma once

// Reads the controlled side's protocol messages for the session: the screen
// report, the answers to the session's screen, drawing and audio requests
// and the peer's audio and UI notices, each published on its own signal;
// and the video quality of the peer's QoS reports.
//
// Threading: dispatch runs on the GUI thread (the session model moves the
// messages there); the signals are emitted on it.

#include <cstdint>
#include <string>

#include "client_core/video/model/connection_screen_info.h"
#include "utils/thread_runtime/signal.h"

namespace qz_pb {
class Message;
class ScreenSources;
}  // namespace qz_pb

namespace client_core::video {

// The largest screen report taken; a longer list is cut (no machine has
// more screens, and a hostile peer must not make us allocate for it).
inline constexpr int kMaxReportedScreens = 64;
// Likewise for the modes and the scales of one screen: each becomes a menu
// item, so a longer list is cut, with one line per screen report.
inline constexpr int kMaxReportedModes = 256;
inline constexpr int kMaxReportedScales = 64;

// The controlled side's answer to a drawing request of viewing mode.
struct DrawToggleResult {
    int64_t requestId = 0;
    int32_t errorCode = 0;
};
struct DrawStrokeResult {
    int64_t requestId = 0;
    int32_t errorCode = 0;
};

class VideoProtocolModel {
public:
    VideoProtocolModel() = default;
    VideoProtocolModel(const VideoProtocolModel&) = delete;
    VideoProtocolModel& operator=(const VideoProtocolModel&) = delete;

    utils::Signal<const ConnectionScreenInfo> screensReceived;
    utils::Signal<const bool> clientUiReady;
    utils::Signal<const PrivateScreenResponse> privateScreenResponse;
    utils::Signal<const RpcErrorCode> captureSettingResponse;
    utils::Signal<const DrawToggleResult> drawToggleResponse;
    utils::Signal<const DrawStrokeResult> drawStrokeResponse;
    utils::Signal<const int32_t> createVirtualDisplayResponse;
    utils::Signal<const RpcErrorCode> removeVirtualDisplayResponse;
    utils::Signal<const int32_t> quitSuperScreenResponse;
    utils::Signal<const int32_t> enterSuperScreenResponse;
    utils::Signal<const int32_t> virtualMouseSwitchResponse;
    utils::Signal<> microphoneOpened;
    utils::Signal<> microphoneClosed;
    utils::Signal<const RpcErrorCode> virtualAudioDriverPolicyResponse;
    utils::Signal<> audioRestartRequired;

    // True when the message was one this model reads. An answer without a
    // response header is not read.
    bool handleMessage(const qz_pb::Message& message);
    // The client quality level of a QoS report; -1 for another message or a
    // report without a quality. Keeps the report's encoder type unless told
    // to skip it.
    int parseQosStatus(const qz_pb::Message& message, bool skipEncoderType);
    const std::string& encoderType() const { return encoder_type_; }

private:
    bool handleSimpleAction(int action);
    bool handleSystemState(const qz_pb::Message& message);
    bool handleDrawResponse(const qz_pb::Message& message);

    std::string encoder_type_;
};

ConnectionScreenInfo toConnectionScreenInfo(const qz_pb::ScreenSources& sources);

}  // namespace client_core::video
