/*
 * Creates the session events provider on first request and connects its lock and unlock signals to
 * the session state; the destructor stops the provider before disconnecting them.
 */
#include "server_core/foundation/environment/system_services_linux.h"

namespace foundation {

namespace {
// Both signals share this slot, because the handler re-reads the lock state instead of relying on
// which signal fired.
auto lockSlot(SystemSessionState* state) {
    return utils::makeSignalSlot<unsigned int>(state, &SystemSessionState::onSessionLockSignal);
}
}  // namespace

SystemServices::SystemServices(utils::thread_runtime::ILoopRunner& mainLoop)
    : mainLoop_(mainLoop), serviceMonitor_(mainLoop) {}

SystemServices::~SystemServices() {
    if (provider_) {
        provider_->stop();
        provider_->sessionLocked().disconnect(lockSlot(&sessionState_));
        provider_->sessionUnlocked().disconnect(lockSlot(&sessionState_));
    }
}

ISessionEventsProvider& SystemServices::sessionEventsProvider() {
    if (!provider_) {
        provider_ = std::make_unique<SessionEventsProvider>(mainLoop_);
        provider_->sessionLocked().connect(lockSlot(&sessionState_));
        provider_->sessionUnlocked().connect(lockSlot(&sessionState_));
    }
    return *provider_;
}

}  // namespace foundation
