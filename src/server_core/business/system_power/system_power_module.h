#pragma once

// Power actions requested through backend pushes.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::system_power {

class SystemPowerModule final : public foundation::IBusinessModule {
public:
    SystemPowerModule();
    ~SystemPowerModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::system_power
