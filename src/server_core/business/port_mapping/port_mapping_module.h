#pragma once

// Port mapping between the controller and this machine.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::port_mapping {

class PortMappingModule final : public foundation::IBusinessModule {
public:
    PortMappingModule();
    ~PortMappingModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::port_mapping
