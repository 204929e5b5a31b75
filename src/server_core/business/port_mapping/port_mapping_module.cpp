#include "server_core/business/port_mapping/port_mapping_module.h"

namespace host::business::port_mapping {

PortMappingModule::PortMappingModule() = default;

PortMappingModule::~PortMappingModule() = default;

void PortMappingModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void PortMappingModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::port_mapping
