#pragma once

// The health-watch daemon: drives the two health watchers once per second
// from the main loop, and ends in order when the service's stop event,
// SIGTERM or SIGINT asks it to. It only logs and reports; it never stops or
// restarts the server.
//
// Threading: constructed, run and destroyed on the main thread, which runs
// the loop; the watch ticks and the stop handler run there.

#include <memory>

#include "apps/healthd/main_loop_health_watcher.h"
#include "apps/healthd/service_monitor_runner_linux.h"
#include "apps/healthd/streamer_health_watcher.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace shared::reporting {
struct InitOptions;
}

namespace healthd {

// How the daemon starts the reporting runtime: its process kind and start
// source, and the context every event carries (the three-part version, the
// install channels and the ids of its business data), as the client and the
// server start theirs.
shared::reporting::InitOptions healthdReportingOptions();

class HealthdApp {
public:
    // Sets up logging, crash reporting, the watchers and the monitor runner.
    // Throws when the inherited stop descriptor is unusable.
    HealthdApp();
    ~HealthdApp();
    HealthdApp(const HealthdApp&) = delete;
    HealthdApp& operator=(const HealthdApp&) = delete;

    // Runs the loop on the calling thread until a stop is requested.
    void run();

    static HealthdApp* instance();
    utils::thread_runtime::ILoopRunner& mainLoop() { return *mainLoop_; }
    utils::thread_runtime::IThreadRunner& messageRunner() { return *messageRunner_; }
    utils::thread_runtime::IThreadRunner& fileRunner() { return *fileRunner_; }

private:
    void init();
    void stop();
    void onServiceStop();
    void postWatchTick(HealthWatcher& watcher, bool& paused, const char* kind);

    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::unique_ptr<utils::thread_runtime::ILoopRunner> mainLoop_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> messageRunner_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> fileRunner_;
    std::unique_ptr<ServiceMonitorRunner> monitorRunner_;
    std::unique_ptr<MainLoopHealthWatcher> mainLoopWatcher_;
    std::unique_ptr<StreamerHealthWatcher> streamerWatcher_;
    bool mainLoopPaused_ = false;
    bool streamerPaused_ = false;
    int loopThreadId_ = 0;
};

// One watch tick of a watcher: resumes it after a restart (or a due retry),
// else skips it while paused; `paused` becomes the result of its check.
void runWatchTick(HealthWatcher& watcher, bool& paused, const char* kind);

}  // namespace healthd
