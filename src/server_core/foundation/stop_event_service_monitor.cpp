#include "server_core/foundation/stop_event_service_monitor.h"

#include <stdexcept>

#include "server_core/foundation/environment/service_stop_event.h"
#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Session";

}  // namespace

StopEventServiceMonitor::StopEventServiceMonitor(utils::thread_runtime::ILoopRunner* mainLoop) : mainLoop_(mainLoop) {}

StopEventServiceMonitor::~StopEventServiceMonitor() {
    stop();
    invalidateWeakCallbacks();
}

void StopEventServiceMonitor::start() {
    if (!event_) {
        try {
            event_ = server::ServiceStopEvent::openInherited();
        } catch (const std::exception& error) {
            ORVO_LOG_ERROR(kTag) << "service_monitor result=failed stage=open reason=" << error.what();
        }
    }
    if (!event_) return;
    if (!event_->startStopListener(weakCallback([this] { onStopFired(); }))) {
        ORVO_LOG_ERROR(kTag) << "service_monitor result=failed stage=listen";
        stopRequested_.emit(nullptr);
    }
}

void StopEventServiceMonitor::stop() {
    if (event_) event_->stopListener();
}

// Runs on the listener thread.
void StopEventServiceMonitor::onStopFired() {
    if (mainLoop_->postTask(weakCallback([this] { stopRequested_.emit(nullptr); }))) return;
    ORVO_LOG_ERROR(kTag) << "service_monitor result=failed stage=post_quit";
}

}  // namespace foundation
