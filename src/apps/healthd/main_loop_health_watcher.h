#pragma once

// Notices a server whose main loop stopped beating: after heartbeats older
// than 5, 10 and 15 seconds (two retries, then exhaustion) it sends one
// "server_watchdog_nores" event and waits for the server to restart.
//
// A record whose heartbeat is still 0 (created, server not yet beating) is
// judged from the moment this watcher first saw it empty, so a slow start is
// not reported; only a server that never begins beating is.
//
// Threading: runs on the daemon's main loop.

#include <cstdint>

#include "apps/healthd/healthd_watcher.h"
#include "server_core/foundation/health_record.h"

namespace healthd {

class MainLoopHealthWatcher : public HealthWatcher {
public:
    explicit MainLoopHealthWatcher(SecondsClock clock = nullptr,
                                   const char* sourceName = foundation::kHealthRecordSourceName);

    bool checkHealth() override;
    bool checkRestarted() override;

    int attempt() const { return attempt_; }

protected:
    virtual bool tryRetry();
    virtual void resetAttempts();
    virtual void onRetry() {}
    virtual void submitReport();

private:
    int64_t heartbeatAge(int64_t nowSeconds);

    int attempt_ = 1;
    int64_t lastStartupSeen_ = 0;
    int64_t firstSeenWithoutHeartbeat_ = 0;
};

}  // namespace healthd
