#pragma once

// foundation::SystemServices: the server's session services: the lock
// state, the session events provider (made on first use, started and
// stopped by the server core) and the service monitor.
//
// Threading: made, used and destroyed on the main loop's thread.

#include <memory>

#include "server_core/foundation/environment/linux_session_events.h"
#include "server_core/foundation/environment/service_monitor_linux.h"
#include "server_core/foundation/environment/system_session_state_linux.h"
#include "server_core/foundation/i_system_services.h"

namespace foundation {

class SystemServices : public ISystemServices {
public:
    // Throws when ORVO_SERVICE_STOP_FD is set but unusable.
    explicit SystemServices(utils::thread_runtime::ILoopRunner& mainLoop);
    ~SystemServices() override;

    ISessionEventsProvider& sessionEventsProvider() override;
    ISystemSessionState& sessionState() override { return sessionState_; }
    IServiceMonitor& serviceMonitor() override { return serviceMonitor_; }

private:
    utils::thread_runtime::ILoopRunner& mainLoop_;
    std::unique_ptr<SessionEventsProvider> provider_;
    SystemSessionState sessionState_;
    ServiceMonitor serviceMonitor_;
};

}  // namespace foundation
