#pragma once

// The server's health reporting for orvo_healthd: a heartbeat written every
// second from the main loop, and a reporting thread that probes the engine
// about every ten seconds while it is active. A main loop that stops turning
// leaves a stale heartbeat; a probe that hangs leaves operationEnd at 0.
//
// Threading: constructor, start, stop and the destructor run on the main
// thread. stop waits for the reporting thread, also while a probe is inside
// the engine.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "server_core/foundation/healthd/health_reporter.h"
#include "server_core/foundation/i_engine_health_probe.h"
#include "server_core/foundation/i_runtime_context.h"
#include "utils/thread_runtime/weak_callback.h"

namespace foundation {

class ServerHealthd final : public utils::thread_runtime::WeakCallbackOwner {
public:
    // `probeSteps` one-second sleeps separate two probes; `recordName` names
    // the shared record (tests give one of their own).
    ServerHealthd(IRuntimeContext* runtime, IEngineHealthProbe* engine, int probeSteps = 10,
                  const char* recordName = kHealthRecordSourceName);
    ~ServerHealthd();

    // Throws std::runtime_error when the heartbeat cannot be scheduled.
    void start();
    void stop();

private:
    void startMainLoopReporting();
    void startStreamerReporting();
    void runStreamerReporting();

    IRuntimeContext* runtime_;
    IEngineHealthProbe* engine_;
    const int probeSteps_;
    std::unique_ptr<MainLoopHealthReporter> mainLoopReporter_;
    std::unique_ptr<StreamerHealthReporter> streamerReporter_;
    utils::thread_runtime::TaskHandle heartbeatTask_;
    std::future<void> streamerThread_;
    std::atomic<bool> stopRequested_{false};
    std::shared_ptr<std::atomic<bool>> alive_;
    bool started_ = false;
};

// The "server_heart_beat" usage event: once at start, then every 30 minutes
// while the signalling room exists.
//
// Threading: main loop.
class RoomHeartbeatReporter {
public:
    explicit RoomHeartbeatReporter(IRuntimeContext* runtime) : runtime_(runtime) {}
    ~RoomHeartbeatReporter() { stop(); }

    void start();
    void stop() { reportTask_.cancel(); }

private:
    IRuntimeContext* runtime_;
    utils::thread_runtime::TaskHandle reportTask_;
};

}  // namespace foundation
