#pragma once

// Wake-on-LAN settings of this machine.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::wol {

class WolModule final : public foundation::IBusinessModule {
public:
    WolModule();
    ~WolModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::wol
