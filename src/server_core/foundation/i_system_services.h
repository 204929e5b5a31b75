#pragma once

// The services that follow the desktop session the server runs in: session
// events, lock state and the system service's stop request. The server
// foundations create one instance with the main loop runner and hand it to
// the business modules.
//
// Threading: the accessors are called on the main loop.

#include "server_core/foundation/i_service_monitor.h"
#include "server_core/foundation/i_session_events_provider.h"
#include "server_core/foundation/i_system_session_state.h"

namespace foundation {

class ISystemServices {
public:
    virtual ~ISystemServices() = default;

    // Created on the first call; not started by this call.
    virtual ISessionEventsProvider& sessionEventsProvider() = 0;
    virtual ISystemSessionState& sessionState() = 0;
    virtual IServiceMonitor& serviceMonitor() = 0;
};

}  // namespace foundation
