#pragma once

// Remote terminals opened by a controller on this machine: hands the
// controller's terminal stream and the end of a controller connection to
// the terminal manager, which lives from initialize to deinitialize.
//
// Threading: main loop.

#include <memory>

#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::terminal {

class TerminalModule final : public foundation::IBusinessModule {
public:
    explicit TerminalModule(session_auth::ISessionUnlockService& unlockService,
                            TerminalManager::Options options = {});
    ~TerminalModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

    bool wantsExtraChannelData() const override { return true; }
    bool onExtraChannelData(const foundation::ChannelData& data) override;
    void onControllerConnectionClosed(int32_t handle) override;
    void onUserLogon(uint32_t uid) override;

private:
    session_auth::ISessionUnlockService& unlockService_;
    const TerminalManager::Options options_;
    foundation::BusinessContext* context_ = nullptr;
    std::unique_ptr<TerminalManager> manager_;
};

}  // namespace host::business::terminal
