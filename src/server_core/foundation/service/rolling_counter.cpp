#include "server_core/foundation/service/rolling_counter.h"

#include <algorithm>

#include "utils/log/log_line.h"

namespace server {

namespace {
constexpr int64_t kMaxDelaySeconds = 1800;
constexpr std::chrono::seconds kWindow{900};
}  // namespace

RollingCounter::RollingCounter() : nextStartAt_(Clock::now()) {}

void RollingCounter::append(const Entry& entry) {
    history_.push_back(entry);
    while (!history_.empty() && history_.front().endedAt < entry.endedAt - kWindow) history_.pop_front();
}

void RollingCounter::recordEarlyExit(const Entry& entry) {
    append(entry);
    const int64_t delay = delaySeconds_;
    delaySeconds_ = delay < kMaxDelaySeconds ? std::min(delay * 2, kMaxDelaySeconds) : kMaxDelaySeconds;
    ORVO_LOG_INFO("") << "process_restart_backoff result=scheduled reason=early_exit delay_s=" << delay;
    nextStartAt_ = Clock::now() + std::chrono::seconds(delay);
}

void RollingCounter::recordShortExit(const Entry& entry) {
    append(entry);
    ORVO_LOG_INFO("") << "process_restart_backoff result=scheduled reason=short_exit delay_s=" << 1;
    nextStartAt_ = Clock::now() + std::chrono::seconds(1);
}

void RollingCounter::recordHealthyRun(const Entry& entry) {
    append(entry);
    history_.clear();
    delaySeconds_ = 1;
    ORVO_LOG_INFO("") << "process_restart_backoff result=reset reason=healthy_run delay_s=" << 1;
    nextStartAt_ = Clock::now();
}

void RollingCounter::recordLaunchFailure() {
    const Clock::time_point now = Clock::now();
    recordEarlyExit({now, now, true});
}

void RollingCounter::reset() { *this = RollingCounter(); }

int RollingCounter::earlyEntries() const {
    return static_cast<int>(std::count_if(history_.begin(), history_.end(), [](const Entry& e) { return e.early; }));
}

}  // namespace server
