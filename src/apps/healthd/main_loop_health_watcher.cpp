#include "apps/healthd/main_loop_health_watcher.h"

#include "server_core/foundation/health_record.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace healthd {

namespace {
constexpr const char* kTag = "Healthd.Monitor";
constexpr int kMaxRetries = 2;
constexpr int64_t kSecondsPerAttempt = 5;
}  // namespace

MainLoopHealthWatcher::MainLoopHealthWatcher(SecondsClock clock, const char* sourceName)
    : HealthWatcher(std::move(clock), sourceName) {}

bool MainLoopHealthWatcher::checkRestarted() {
    const int64_t startup = field(foundation::kHealthStartupTimeOffset);
    if (lastStartupSeen_ >= startup) return false;
    lastStartupSeen_ = startup;
    // A server that restarted and has not beaten yet is judged from now, not
    // from when an earlier server's record was first seen empty.
    firstSeenWithoutHeartbeat_ = 0;
    ORVO_LOG_INFO(kTag) << "main_loop_health state=restarted";
    resetAttempts();
    return true;
}

int64_t MainLoopHealthWatcher::heartbeatAge(int64_t nowSeconds) {
    const int64_t heartbeat = field(foundation::kHealthMainLoopTimeOffset);
    if (heartbeat != 0) {
        firstSeenWithoutHeartbeat_ = 0;
        return nowSeconds - heartbeat;
    }
    if (firstSeenWithoutHeartbeat_ == 0) firstSeenWithoutHeartbeat_ = nowSeconds;
    return nowSeconds - firstSeenWithoutHeartbeat_;
}

bool MainLoopHealthWatcher::checkHealth() {
    if (!hasRecord()) return false;
    const int64_t elapsed = heartbeatAge(now());
    if (elapsed <= attempt_ * kSecondsPerAttempt) return false;
    ORVO_LOG_WARN(kTag) << "main_loop_health result=unresponsive duration_s=" << elapsed << " attempt=" << attempt_;
    const bool granted = tryRetry();
    if (granted) {
        onRetry();
    } else {
        submitReport();
    }
    return !granted;
}

bool MainLoopHealthWatcher::tryRetry() {
    if (attempt_ <= kMaxRetries) {
        ORVO_LOG_WARN(kTag) << "main_loop_health action=retry attempt=" << attempt_;
        ++attempt_;
        return true;
    }
    ORVO_LOG_ERROR(kTag) << "main_loop_health result=retry_exhausted attempt=" << kMaxRetries + 1;
    return false;
}

void MainLoopHealthWatcher::resetAttempts() { attempt_ = 1; }

void MainLoopHealthWatcher::submitReport() {
    ORVO_LOG_INFO(kTag) << "main_loop_health_report stage=submit";
    shared::reporting::reportFields("server_watchdog_nores", false);
}

}  // namespace healthd
