#pragma once

// Receives the engine's events for the bound controller and carries them to
// the business modules: controller envelopes (directly on the dispatch
// thread for input, send-to-ROM, clipboard RPCs and port-mapping frames of
// the file stream, else through the main loop), raw control data, binary
// and data-channel payloads, pushes and connection statistics. Events of
// any other handle than the current controller's are dropped, and so are
// envelopes and raw control data larger than their kind's limit
// (peer_message_limits.h), before a module parses them.
//
// Threading: the control, text and file slots run on the dispatch thread,
// the others on the main loop. currentHandle is atomic; main-loop tasks
// check it again when they run and die with the dispatcher.

#include <atomic>
#include <memory>
#include <string_view>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/streaming_events.h"
#include "utils/thread_runtime/weak_callback.h"

namespace foundation {

class ControlledState;
class PushMessageDispatcher;

class StreamerMessageDispatcher {
public:
    StreamerMessageDispatcher(BusinessModules* modules, ControlledState* state, PushMessageDispatcher* pushes,
                              IIpcSender* ipcSender, IRuntimeContext* runtime);
    ~StreamerMessageDispatcher();

    // True when the bytes are an envelope (delivered or posted).
    bool routeControllerMessage(uint32_t handle, std::string_view bytes, bool fromFileStream);

    void onControlData(const ConnectionData& event);
    void onTextData(const ConnectionData& event);
    void onFileData(const ConnectionData& event);
    void onBinaryData(const ConnectionData& event);
    void onDataChannelData(const ReceiveDataChannelData& event);
    void onConnectionPush(const ConnectionPush& event);
    void onConnectionStatistics(const ConnectionStatistics& event);
    void onConnectionHandleChanged(const uint32_t& handle) { currentHandle_.store(handle); }

private:
    bool isCurrent(uint32_t handle) const { return handle > 0 && handle == currentHandle_.load(); }

    std::atomic<uint32_t> currentHandle_{0};
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> guardSource_;
    BusinessModules* modules_;
    ControlledState* state_;
    PushMessageDispatcher* pushes_;
    IIpcSender* ipcSender_;
    IRuntimeContext* runtime_;
};

}  // namespace foundation
