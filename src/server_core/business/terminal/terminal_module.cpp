#include "server_core/business/terminal/terminal_module.h"

namespace host::business::terminal {

TerminalModule::TerminalModule(session_auth::ISessionUnlockService& unlockService, TerminalManager::Options options)
    : unlockService_(unlockService), options_(std::move(options)) {}

TerminalModule::~TerminalModule() = default;

void TerminalModule::initialize(foundation::BusinessContext& context) {
    context_ = &context;
    manager_ = std::make_unique<TerminalManager>(context, unlockService_, options_);
}

void TerminalModule::deinitialize() {
    manager_.reset();
    context_ = nullptr;
}

bool TerminalModule::onExtraChannelData(const foundation::ChannelData& data) {
    if (!manager_) return false;
    manager_->handleTerminalChannelData(static_cast<uint32_t>(data.handle), data.size, data.data);
    return true;
}

void TerminalModule::onControllerConnectionClosed(int32_t handle) {
    if (manager_) manager_->onControllerConnectionClosed(static_cast<uint32_t>(handle));
}

void TerminalModule::onUserLogon(uint32_t uid) {
    if (manager_) manager_->restartMuxControl(uid);
}

}  // namespace host::business::terminal
