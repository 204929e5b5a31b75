/*
 * Maps the shared health record by name and gives the derived watchers its fields and the current
 * time. The constructor makes the first attempt, and reattachIfNeeded() repeats it until one
 * succeeds. After that the mapping is kept for the watcher's lifetime.
 */
#include "apps/healthd/healthd_watcher.h"

#include <atomic>
#include <chrono>

#include "server_core/foundation/health_record.h"
#include "utils/log/log_line.h"

namespace healthd {

namespace {
constexpr const char* kTag = "Healthd.Monitor";
}

int64_t systemClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HealthWatcher::HealthWatcher(SecondsClock clock, const char* sourceName)
    : clock_(clock ? std::move(clock) : SecondsClock(systemClockSeconds)), sourceName_(sourceName) {
    if (!attach()) {
        ORVO_LOG_ERROR(kTag) << "health_shared_memory result=failed role=watcher";
    }
}

bool HealthWatcher::attach() {
    // Set before the attempt, so a failed one also waits: after a failure at 1000, the tick at
    // 1004 returns and the one at 1005 tries again.
    nextAttachAt_ = now() + kReattachSeconds;
    if (!region_.open(sourceName_, foundation::kHealthRecordSize)) return false;
    record_ = static_cast<const unsigned char*>(region_.data());
    return true;
}

void HealthWatcher::reattachIfNeeded() {
    if (record_ != nullptr || now() < nextAttachAt_) return;
    if (attach()) {
        ORVO_LOG_INFO(kTag) << "health_shared_memory result=attached role=watcher";
    }
}

HealthWatcher::~HealthWatcher() = default;

int64_t HealthWatcher::field(std::size_t offset) const {
    if (record_ == nullptr) return 0;
    // One aligned little-endian word, read once (the host is little-endian).
    const auto* word = reinterpret_cast<const int64_t*>(record_ + offset);
    // Relaxed order covers this word alone; two fields read in turn may come from different
    // moments.
    return std::atomic_ref<const int64_t>(*word).load(std::memory_order_relaxed);
}

}  // namespace healthd
