#pragma once

// Ends orvo_healthd in order: a thread waits for the service's stop event,
// SIGTERM or SIGINT (through a signal descriptor; the daemon blocks both
// signals before any thread starts) and a private wake descriptor, and
// emits stopRequested on the daemon's main loop, at most once.
//
// Threading: construction, monitor and destruction on the main thread;
// stopRequested is raised on the main loop. The destructor wakes and joins
// the monitor thread.

#include <memory>
#include <thread>

#include "server_core/foundation/environment/service_stop_event.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace healthd {

class ServiceMonitorRunner : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Takes the inherited stop event; throws "Invalid inherited Service stop
    // descriptor" when ORVO_SERVICE_STOP_FD is set but unusable.
    ServiceMonitorRunner();
    ~ServiceMonitorRunner();
    ServiceMonitorRunner(const ServiceMonitorRunner&) = delete;
    ServiceMonitorRunner& operator=(const ServiceMonitorRunner&) = delete;

    // Creates the descriptors and starts the thread, which posts to
    // `mainLoop`; does nothing when started before. Throws std::system_error
    // when a descriptor cannot be made.
    void monitor(utils::thread_runtime::ITaskRunner& mainLoop);

    utils::Signal<>& stopRequested() { return stopRequested_; }
    bool hasStopEvent() const { return stopEvent_ != nullptr; }

private:
    // True when a stop is due, false when the owner woke the thread.
    bool waitForStop();
    void run(utils::thread_runtime::ITaskRunner* mainLoop);

    utils::Signal<> stopRequested_;
    std::unique_ptr<server::ServiceStopEvent> stopEvent_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace healthd
