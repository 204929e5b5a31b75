#pragma once

// Routes the signalling service's push messages (JSON texts with a "type")
// to the business modules by type code, handles "device_unbind" for the
// controlled session when no module took it, and decides whether the push
// is also forwarded to the GUI client.
//
// Threading: main loop.

#include <string_view>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/controlled_session_message_handler.h"

namespace foundation {

class PushMessageDispatcher {
public:
    explicit PushMessageDispatcher(BusinessModules* modules) : modules_(modules) {}

    void setSessionHandler(ControlledSessionMessageHandler* handler) { handler_ = handler; }
    void clearSessionHandler() { handler_ = nullptr; }

    // True when the push goes on to the GUI client.
    bool dispatch(std::string_view text);

private:
    BusinessModules* modules_;
    ControlledSessionMessageHandler* handler_ = nullptr;
};

}  // namespace foundation
