#include "server_core/foundation/messaging/streamer_message_dispatcher.h"

#include <nlohmann/json.hpp>

#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/peer_message_limits.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "server_core/support/input/input_diag.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Message";
constexpr int32_t kPushNotification = 10;
constexpr int32_t kStatisticsNotification = 9;

ChannelData channelRecord(uint32_t handle, const std::string& data) {
    return ChannelData{static_cast<int32_t>(handle), data.size(), reinterpret_cast<const uint8_t*>(data.data())};
}

// While the input-diagnostics window is open, control data holding a
// keyboard action ("action":"kbd_...) is traced on its way in.
bool isTracedKeyboardAction(std::string_view data) {
    constexpr std::string_view kKeyboardAction = R"("action":"kbd_)";
    return data.size() > 13 && data.find(kKeyboardAction) != std::string_view::npos &&
           InputDiag::diagnosticsWindowOpen().second;
}

}  // namespace

StreamerMessageDispatcher::StreamerMessageDispatcher(BusinessModules* modules, ControlledState* state,
                                                     PushMessageDispatcher* pushes, IIpcSender* ipcSender,
                                                     IRuntimeContext* runtime)
    : guardSource_(utils::thread_runtime::makeWeakCallbackSource()),
      modules_(modules),
      state_(state),
      pushes_(pushes),
      ipcSender_(ipcSender),
      runtime_(runtime) {
    currentHandle_.store(state_->currentHandle());
    state_->currentHandleChanged.connect(
        utils::makeSignalSlot<const uint32_t>(this, &StreamerMessageDispatcher::onConnectionHandleChanged));
}

StreamerMessageDispatcher::~StreamerMessageDispatcher() {
    guardSource_->invalidate();
    state_->currentHandleChanged.disconnect(
        utils::makeSignalSlot<const uint32_t>(this, &StreamerMessageDispatcher::onConnectionHandleChanged));
}

bool StreamerMessageDispatcher::routeControllerMessage(uint32_t handle, std::string_view bytes, bool fromFileStream) {
    // The kind's limits are checked before the bytes are parsed.
    const PeerStream stream = fromFileStream ? PeerStream::File : PeerStream::Text;
    const std::optional<qz_pb::EnvelopeKind> kind = qz_pb::peekEnvelopeKind(bytes);
    if (kind && kind->envelope != 0 &&
        (!admitPeerMessage(stream, kind->envelope, bytes.size(), maxEnvelopeBytes(*kind)) ||
         !admitEnvelopeParts(stream, *kind, bytes))) {
        return true;
    }
    const std::optional<int32_t> type = parseEnvelopeType(bytes);
    if (!type) return false;
    if (isDirectDispatchMessage(*type, bytes, fromFileStream)) {
        deliverControllerMessage(*modules_, static_cast<int32_t>(handle), bytes);
        return true;
    }
    auto task = [this, handle, copy = std::string(bytes)] {
        if (isCurrent(handle)) deliverControllerMessage(*modules_, static_cast<int32_t>(handle), copy);
    };
    if (!runtime_->mainLoop()->postTask(utils::thread_runtime::makeGuardedTask(guardSource_->makeGuard(), task))) {
        ORVO_LOG_ERROR(kTag) << "controller_message_dispatch result=failed reason=main_thread_unavailable type="
                             << *type;
    }
    return true;
}

void StreamerMessageDispatcher::onControlData(const ConnectionData& event) {
    const bool traced = isTracedKeyboardAction(event.data);
    constexpr char kTrace[] = "[InputDiag] side=server stage=recv_control handle_matched=";
    if (!isCurrent(event.handle)) {
        if (traced) InputDiag::recordEvent(std::string(kTrace) + "0");
        return;
    }
    if (routeControllerMessage(event.handle, event.data, false)) {
        if (traced) InputDiag::recordEvent(std::string(kTrace) + "1 controller_message=1");
        return;
    }
    if (traced) InputDiag::recordEvent(std::string(kTrace) + "1 controller_message=0");
    if (!admitPeerMessage(PeerStream::Control, -1, event.data.size(), maxRawControlBytes())) return;
    modules_->dispatchRawControlData(channelRecord(event.handle, event.data));
}

void StreamerMessageDispatcher::onTextData(const ConnectionData& event) {
    if (!isCurrent(event.handle) || event.data.empty()) return;
    routeControllerMessage(event.handle, event.data, false);
}

void StreamerMessageDispatcher::onFileData(const ConnectionData& event) {
    if (!isCurrent(event.handle) || event.data.empty()) return;
    routeControllerMessage(event.handle, event.data, true);
}

void StreamerMessageDispatcher::onBinaryData(const ConnectionData& event) {
    if (!isCurrent(event.handle) || event.data.empty()) return;
    modules_->dispatchExtraChannelData(channelRecord(event.handle, event.data));
}

void StreamerMessageDispatcher::onDataChannelData(const ReceiveDataChannelData& event) {
    if (!isCurrent(event.handle)) return;
    modules_->dispatchDataChannelData(channelRecord(event.handle, event.data));
}

void StreamerMessageDispatcher::onConnectionPush(const ConnectionPush& event) {
    if (!isCurrent(event.handle)) return;
    if (!pushes_->dispatch(event.payload)) return;
    // The push text is not trusted to be UTF-8; invalid bytes are replaced.
    const nlohmann::json payload{{"data", event.payload}};
    ipcSender_->send(IpcMessage{kPushNotification, 0,
                                payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false});
}

void StreamerMessageDispatcher::onConnectionStatistics(const ConnectionStatistics& event) {
    if (!isCurrent(event.handle)) return;
    const nlohmann::json payload{{"current_delay", event.currentDelay},
                                 {"average_delay", event.averageDelay},
                                 {"max_delay", event.maxDelay},
                                 {"average_fps", event.averageFps},
                                 {"max_fps", event.maxFps},
                                 {"band_width", event.bandWidth},
                                 {"frame_latency", event.frameLatency},
                                 {"local_ip", utils::string::wideToUtf8(event.localIp)},
                                 {"remote_ip", utils::string::wideToUtf8(event.remoteIp)}};
    ipcSender_->send(IpcMessage{kStatisticsNotification, static_cast<int32_t>(event.handle),
                                payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false});
}

}  // namespace foundation
