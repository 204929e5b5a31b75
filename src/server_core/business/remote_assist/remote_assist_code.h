#pragma once

// The remote-assistance code of this machine, shared by the modules that
// show or check it.
//
// Threading: main loop.

#include "server_core/foundation/business_context.h"

namespace host {

class RemoteAssistCode {
public:
    explicit RemoteAssistCode(foundation::BusinessContext& context) : context_(&context) {}

private:
    foundation::BusinessContext* context_;
};

}  // namespace host
