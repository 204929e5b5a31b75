#pragma once

// foundation::ServiceMonitor turns the system service's stop event (the
// descriptor named by ORVO_SERVICE_STOP_FD) into stopRequested, raised once
// on the server's main loop.
//
// Threading: constructed, started, stopped and destroyed on the main loop's
// thread; the stop event's listener thread only posts.

#include <memory>

#include "server_core/foundation/environment/service_stop_event.h"
#include "server_core/foundation/i_service_monitor.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace foundation {

class ServiceMonitor : public IServiceMonitor {
public:
    // Throws "Invalid inherited Service stop descriptor" for an unusable
    // ORVO_SERVICE_STOP_FD.
    explicit ServiceMonitor(utils::thread_runtime::ILoopRunner& mainLoop);
    ~ServiceMonitor() override;

    void start() override;
    void stop() override;
    utils::Signal<>& stopRequested() override { return stopRequested_; }

    void onServiceStop();

private:
    void onStopEvent();

    utils::thread_runtime::ILoopRunner& mainLoop_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::unique_ptr<server::ServiceStopEvent> stopEvent_;
    utils::Signal<> stopRequested_;
    bool stopped_ = false;
    int loopThreadId_ = 0;
};

}  // namespace foundation
