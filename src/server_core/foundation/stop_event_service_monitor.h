#pragma once

// Watches the stop event that orvo_service hands the server (descriptor
// named by ORVO_SERVICE_STOP_FD) and raises stopRequested once on the main
// loop. Without an inherited event it does nothing.
//
// Threading: start, stop and the destructor on the main thread; the signal
// is emitted on the main loop.

#include <memory>

#include "server_core/foundation/i_service_monitor.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace server {
class ServiceStopEvent;
}

namespace foundation {

class StopEventServiceMonitor final : public IServiceMonitor, public utils::thread_runtime::WeakCallbackOwner {
public:
    explicit StopEventServiceMonitor(utils::thread_runtime::ILoopRunner* mainLoop);
    ~StopEventServiceMonitor() override;

    void start() override;
    void stop() override;
    utils::Signal<>& stopRequested() override { return stopRequested_; }

private:
    void onStopFired();

    utils::thread_runtime::ILoopRunner* mainLoop_;
    std::unique_ptr<server::ServiceStopEvent> event_;
    utils::Signal<> stopRequested_;
};

}  // namespace foundation
