#pragma once

// Upgrades of this installation, driven by backend pushes and the GUI client.
//
// Threading: main loop.

#include <functional>

#include "server_core/foundation/i_business_module.h"
#include "server_core/foundation/i_ipc_sender.h"

namespace host::business::upgrade {

class UpgradeModule final : public foundation::IBusinessModule {
public:
    UpgradeModule(foundation::IIpcSender* sender, foundation::IIpcClientState* clientState, std::function<void()> hook,
                  bool followUp);
    ~UpgradeModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::IIpcSender* sender_;
    foundation::IIpcClientState* clientState_;
    std::function<void()> hook_;
    bool followUp_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::upgrade
