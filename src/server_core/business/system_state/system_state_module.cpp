#include "server_core/business/system_state/system_state_module.h"

namespace host::business::system_state {

SystemStateModule::SystemStateModule(std::shared_ptr<AutoLockSettingManager> autoLock,
                                     std::function<bool()> virtualMouse, std::function<int()> privateScreenType)
    : autoLock_(std::move(autoLock)),
      virtualMouse_(std::move(virtualMouse)),
      privateScreenType_(std::move(privateScreenType)) {}

SystemStateModule::~SystemStateModule() = default;

void SystemStateModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SystemStateModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::system_state
