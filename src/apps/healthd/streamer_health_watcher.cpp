#include "apps/healthd/streamer_health_watcher.h"

#include "server_core/foundation/health_record.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace healthd {

namespace {
constexpr const char* kTag = "Healthd.Monitor";
constexpr int kMaxRetries = 2;
constexpr int64_t kSecondsPerAttempt = 10;
constexpr int64_t kFinishedLimitSeconds = 10;
constexpr int64_t kRetryDelayMs = 10000;
}  // namespace

StreamerHealthWatcher::StreamerHealthWatcher(utils::thread_runtime::ITaskRunner& mainLoop, SecondsClock clock,
                                             const char* sourceName)
    : HealthWatcher(std::move(clock), sourceName), mainLoop_(mainLoop) {}

StreamerHealthWatcher::~StreamerHealthWatcher() {
    invalidateWeakCallbacks();
    retryTimer_.stop();
}

bool StreamerHealthWatcher::checkRestarted() {
    const int64_t startup = field(foundation::kHealthStartupTimeOffset);
    if (lastStartupSeen_ < startup) {
        lastStartupSeen_ = startup;
        ORVO_LOG_INFO(kTag) << "streamer_health state=restarted";
        resetAttempts();
        return true;
    }
    if (retryPending_) {
        retryPending_ = false;
        return true;
    }
    return false;
}

bool StreamerHealthWatcher::checkHealth() {
    const int64_t start = field(foundation::kHealthEngineStartOffset);
    if (start == 0) return false;
    const int64_t end = field(foundation::kHealthEngineEndOffset);
    const int64_t duration = (end == 0 ? now() : end) - start;
    const int64_t limit = end == 0 ? attempt_ * kSecondsPerAttempt : kFinishedLimitSeconds;
    if (duration <= limit) {
        resetAttempts();
        return false;
    }
    ORVO_LOG_WARN(kTag) << "streamer_health result=unresponsive duration_s=" << duration << " attempt=" << attempt_;
    if (tryRetry()) {
        onRetry();
        startRetryTimer();
    } else {
        stopRetryTimer();
        submitReport();
    }
    return true;
}

bool StreamerHealthWatcher::tryRetry() {
    if (attempt_ <= kMaxRetries) {
        ORVO_LOG_WARN(kTag) << "streamer_health action=retry attempt=" << attempt_;
        ++attempt_;
        return true;
    }
    ORVO_LOG_ERROR(kTag) << "streamer_health result=retry_exhausted attempt=" << kMaxRetries + 1;
    return false;
}

void StreamerHealthWatcher::resetAttempts() { attempt_ = 1; }

void StreamerHealthWatcher::submitReport() {
    ORVO_LOG_INFO(kTag) << "streamer_health_report stage=submit";
    shared::reporting::ReportFields fields;
    fields.add("type_num", -1);
    shared::reporting::reportFields("streamer_watchdog_nores", std::move(fields), false);
}

void StreamerHealthWatcher::startRetryTimer() {
    retryTimer_.stop();
    retryTimer_.setDelay(kRetryDelayMs);
    retryTimer_.start([this](utils::Timer& timer) { retryTimeout(timer); });
}

void StreamerHealthWatcher::retryTimeout(utils::Timer&) {
    mainLoop_.postTask(weakCallback([this] { retryPending_ = true; }));
}

void StreamerHealthWatcher::stopRetryTimer() { retryTimer_.stop(); }

}  // namespace healthd
