#include "server_core/business/terminal/terminal_module.h"

namespace host::business::terminal {

TerminalModule::TerminalModule(session_auth::ISessionUnlockService& unlockService) : unlockService_(unlockService) {}

TerminalModule::~TerminalModule() = default;

void TerminalModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void TerminalModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::terminal
