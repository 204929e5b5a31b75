#pragma once

// Brings the backend's "fetch_release_update" push to the GUI client when
// it can act on it: forwarded at once while the GUI reports its user
// interface ready, otherwise kept (the newest only) and replayed as IPC 10
// when the GUI becomes ready. Tells each new controller whether the GUI is
// ready, reports the trigger to analytics, and answers the GUI's "release
// decompressed" (IPC 19) with error reports -8 at once and -6 ten seconds
// later to the current controller.
//
// Threading: main loop (hooks, the new-controller signal and the delayed
// report, which is dropped once the module is deinitialized or gone).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server_core/foundation/i_business_module.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/streaming_events.h"

namespace qz_pb {
class Message;
}

namespace host::business::upgrade {

class UpgradeModule final : public foundation::IBusinessModule {
public:
    // When set, envelopes for the controller go here instead of the connection.
    using MessageHook = std::function<void(const qz_pb::Message&)>;

    // `followUpDelay` is how long after "release decompressed" the
    // upgrade-started report follows.
    UpgradeModule(foundation::IIpcSender* sender, foundation::IIpcClientState* clientState, MessageHook hook,
                  bool followUp, std::chrono::milliseconds followUpDelay = std::chrono::seconds(10));
    ~UpgradeModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> pushMessageTypes() const override;
    bool onPushMessage(foundation::PushMessage& push) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;
    void onUiReadyChanged(bool ready) override;

    void onNewController(const foundation::ConnectionData& connection);

private:
    bool uiReady() const;
    void sendUiReadyState(uint32_t handle, bool ready);
    void sendErrorReport(uint32_t handle, int32_t code);
    bool deliver(uint32_t handle, qz_pb::Message& message);
    bool acceptUpgradePush(const std::string& text);
    bool replayPendingPayload();

    foundation::IIpcSender* sender_;
    foundation::IIpcClientState* clientState_;
    MessageHook hook_;
    bool followUp_;
    std::chrono::milliseconds followUpDelay_;
    foundation::BusinessContext* context_ = nullptr;
    // Delayed work holds this weakly; replaced at initialize, dropped at deinitialize.
    std::shared_ptr<UpgradeModule*> alive_;
    std::string pendingPayload_;
};

}  // namespace host::business::upgrade
