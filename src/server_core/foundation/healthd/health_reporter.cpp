/*
 * Maps the shared health record and stamps its slots with wall-clock seconds. Each reporter maps
 * the named record on its own; without a mapping record() stays null and reports are skipped, but
 * an engine probe still runs.
 */
#include "server_core/foundation/healthd/health_reporter.h"

#include <chrono>
#include <cstring>

#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Healthd.Report";

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HealthReporter::HealthReporter(const char* sourceName) {
    // The record's name is fixed and /dev/shm open to every user: an object
    // someone else put there first would switch the health watch off.
    bool replaced = false;
    // A failed claim is only logged: open() below is still tried, and it alone decides whether
    // record_ gets set.
    if (!platform::SharedMemory::claimName(sourceName, static_cast<int64_t>(kHealthRecordSize),
                                           replaced)) {
        ORVO_LOG_ERROR(kTag) << "health_shared_memory result=failed stage=claim role=reporter";
    } else if (replaced) {
        ORVO_LOG_WARN(kTag) << "health_shared_memory result=replaced reason=foreign_object role=reporter";
    }
    if (memory_.open(sourceName, static_cast<int64_t>(kHealthRecordSize))) {
        record_ = static_cast<HealthRecord*>(memory_.data());
        // This clears the slots of other reporters too, so construct all reporters of one record
        // before the first report.
        std::memset(record_, 0, kHealthRecordSize);
    } else {
        ORVO_LOG_ERROR(kTag) << "health_shared_memory result=failed role=reporter";
    }
}

HealthReporter::~HealthReporter() = default;

void HealthReporter::warnSkippedHeartbeat() {
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 60) << "health_report result=skipped reason=shared_memory_unavailable";
}

void HealthReporter::reportHeartbeat() {
    if (!record_) return warnSkippedHeartbeat();
    record_->mainLoop.time = nowSeconds();
}

void HealthReporter::reportStartup() { ORVO_LOG_ERROR(kTag) << "unimplemented: health_startup_report"; }

void HealthReporter::reportOperation(const std::function<void()>&) {
    ORVO_LOG_ERROR(kTag) << "unimplemented: health_operation_report";
}

void MainLoopHealthReporter::reportHeartbeat() {
    if (!record()) return warnSkippedHeartbeat();
    record()->mainLoop.kind = static_cast<int64_t>(HealthEntryKind::MainLoop);
    record()->mainLoop.time = nowSeconds();
}

void MainLoopHealthReporter::reportStartup() {
    // ServerHealthd reports a heartbeat just before this call, and that path already warns about a
    // missing record.
    if (!record()) return;
    record()->startup.kind = static_cast<int64_t>(HealthEntryKind::Startup);
    record()->startup.time = nowSeconds();
    ORVO_LOG_INFO("Healthd.Report") << "health_report result=success type=startup";
}

// The two stamps bracket the probe: a run from second 1000 to 1003 shows time 1000 with endTime 0
// while it lasts, then endTime 1003. If the probe hangs or throws, endTime stays 0.
void StreamerHealthReporter::reportOperation(const std::function<void()>& probe) {
    HealthRecord* slot = record();
    if (slot) {
        slot->engine.kind = static_cast<int64_t>(HealthEntryKind::Engine);
        slot->engine.time = nowSeconds();
        slot->engine.endTime = 0;
    }
    probe();
    if (slot) slot->engine.endTime = nowSeconds();
}

}  // namespace foundation
