#include "server_core/business/system_actions/system_actions_module.h"

namespace host::business::system_actions {

SystemActionsModule::SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync)
    : autoLock_(std::move(autoLock)), lockKeySync_(std::move(lockKeySync)) {}

SystemActionsModule::~SystemActionsModule() = default;

void SystemActionsModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SystemActionsModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::system_actions
