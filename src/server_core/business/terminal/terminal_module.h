#pragma once

// Remote terminals opened by a controller on this machine.
//
// Threading: main loop.

#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::terminal {

class TerminalModule final : public foundation::IBusinessModule {
public:
    explicit TerminalModule(session_auth::ISessionUnlockService& unlockService);
    ~TerminalModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    session_auth::ISessionUnlockService& unlockService_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::terminal
