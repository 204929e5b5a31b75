#include "server_core/business/system_power/system_power_module.h"

namespace host::business::system_power {

SystemPowerModule::SystemPowerModule() = default;

SystemPowerModule::~SystemPowerModule() = default;

void SystemPowerModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SystemPowerModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::system_power
