#pragma once

// Reads the controlled side's protocol messages for the session: the screen
// report and the answers to the session's screen requests, each published
// on its own signal.
//
// Threading: dispatch runs on the GUI thread (the session model moves the
// messages there); the signals are emitted on it.

#include <cstdint>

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

class VideoProtocolModel {
public:
    VideoProtocolModel() = default;
    VideoProtocolModel(const VideoProtocolModel&) = delete;
    VideoProtocolModel& operator=(const VideoProtocolModel&) = delete;

    utils::Signal<const ConnectionScreenInfo> screensReceived;
    utils::Signal<const PrivateScreenResponse> privateScreenResponse;
    utils::Signal<const RpcErrorCode> captureSettingResponse;
    utils::Signal<const int32_t> createVirtualDisplayResponse;
    utils::Signal<const RpcErrorCode> removeVirtualDisplayResponse;
    utils::Signal<const int32_t> quitSuperScreenResponse;
    utils::Signal<const int32_t> enterSuperScreenResponse;
    utils::Signal<const int32_t> virtualMouseSwitchResponse;

    // True when the message was one this model reads.
    bool dispatch(const qz_pb::Message& message);
};

ConnectionScreenInfo toConnectionScreenInfo(const qz_pb::ScreenSources& sources);

}  // namespace client_core::video
