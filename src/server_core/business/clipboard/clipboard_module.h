#pragma once

// Clipboard exchange between the controller and the desktop.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::clipboard {

class ClipboardModule final : public foundation::IBusinessModule {
public:
    ClipboardModule();
    ~ClipboardModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::clipboard
