#include "server_core/foundation/environment/service_monitor_linux.h"

#include "utils/log/log_line.h"
#include "utils/system/process_utils.h"

namespace foundation {

namespace {
constexpr const char* kTag = "Server.System";
}

ServiceMonitor::ServiceMonitor(utils::thread_runtime::ILoopRunner& mainLoop)
    : mainLoop_(mainLoop),
      lifetime_(utils::thread_runtime::makeWeakCallbackSource()),
      stopEvent_(server::ServiceStopEvent::openInherited()) {}

ServiceMonitor::~ServiceMonitor() {
    stop();
    stopEvent_.reset();
}

void ServiceMonitor::start() {
    if (!stopEvent_) return;
    loopThreadId_ = static_cast<int>(utils::currentThreadId());
    if (!stopEvent_->startStopListener([this] { onStopEvent(); })) onServiceStop();
}

void ServiceMonitor::onStopEvent() {
    const bool posted = mainLoop_.postTask(
        utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(), [this] { onServiceStop(); }));
    if (!posted) {
        ORVO_LOG_ERROR(kTag) << "service_monitor result=failed stage=post_quit";
        int error = 0;
        mainLoop_.postQuit(loopThreadId_, error);
    }
}

void ServiceMonitor::onServiceStop() {
    if (stopped_) return;
    stopped_ = true;
    if (stopEvent_) stopEvent_->stopListener();
    lifetime_->invalidate();
    stopRequested_.emit(this);
}

void ServiceMonitor::stop() {
    if (stopEvent_) stopEvent_->stopListener();
    lifetime_->invalidate();
}

}  // namespace foundation
