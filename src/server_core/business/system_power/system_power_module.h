#pragma once

// Power requests that arrive as backend pushes rather than from a
// controller: "device_reboot" (reboot now) and "transport_rpc" calls
// "shutdown" and "reboot_bios" (reboot into the firmware setup), answered
// through the business API when the backend waits for an answer. A
// shutdown that must be answered powers off only once the backend has
// acknowledged the answer. Pushes are never kept from the GUI client.
//
// Threading: hooks on the main loop; the business API answers on its own
// thread and the module re-posts to the main loop, dropping the work once
// the module is deinitialized.

#include <memory>
#include <string>

#include "server_core/foundation/i_business_module.h"

namespace host::business::system_power {

class SystemPowerModule final : public foundation::IBusinessModule {
public:
    SystemPowerModule();
    ~SystemPowerModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> pushMessageTypes() const override;
    bool onPushMessage(foundation::PushMessage& push) override;

private:
    struct RpcCall;

    bool handleTransportRpc(const RpcCall& call);
    void handleShutdownRpc(const std::string& callId, bool needResponse);
    void rebootToFirmwareSetup(const std::string& callId, bool needResponse);
    void powerOffNow();

    foundation::BusinessContext* context_ = nullptr;
    // Held weakly by answers in flight; replaced at initialize, dropped at deinitialize.
    std::shared_ptr<SystemPowerModule*> alive_;
};

}  // namespace host::business::system_power
