#pragma once

// Notices a streaming-engine operation that takes too long: a running one
// older than 10, 20 and 30 seconds (re-examined by a 10-second retry timer),
// or a finished one that took more than 10 seconds, leads after two retries
// to one "streamer_watchdog_nores" event; then checks wait for a restart.
//
// Threading: runs on the daemon's main loop, except the retry timer's
// callback, which only posts to that loop.

#include <cstdint>

#include "apps/healthd/healthd_watcher.h"
#include "server_core/foundation/health_record.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/timer.h"
#include "utils/thread_runtime/weak_callback.h"

namespace healthd {

class StreamerHealthWatcher : public HealthWatcher, public utils::thread_runtime::WeakCallbackOwner {
public:
    // Retry notifications are posted to `mainLoop`, which must outlive this.
    explicit StreamerHealthWatcher(utils::thread_runtime::ITaskRunner& mainLoop, SecondsClock clock = nullptr,
                                   const char* sourceName = foundation::kHealthRecordSourceName);
    ~StreamerHealthWatcher() override;

    bool checkHealth() override;
    bool checkRestarted() override;

    void startRetryTimer();
    void retryTimeout(utils::Timer& timer);
    void stopRetryTimer();
    bool retryPending() const { return retryPending_; }
    void setRetryPending(bool pending) { retryPending_ = pending; }
    int attempt() const { return attempt_; }

protected:
    virtual bool tryRetry();
    virtual void resetAttempts();
    virtual void onRetry() {}
    virtual void submitReport();

private:
    utils::thread_runtime::ITaskRunner& mainLoop_;
    int attempt_ = 1;
    int64_t lastStartupSeen_ = 0;
    utils::Timer retryTimer_{0, 0};
    bool retryPending_ = false;
};

}  // namespace healthd
