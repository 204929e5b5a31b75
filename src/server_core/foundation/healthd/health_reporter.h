#pragma once

// Writers of the server's health record in shared memory, read by
// orvo_healthd. Each reporter opens the record itself and zeroes it; the
// main-loop reporter writes the heartbeat and start-up slots, the streamer
// reporter the engine-operation slot. Every field is one aligned 64-bit
// store; the slots of the two writers are disjoint.
//
// Threading: one thread per reporter (main loop, reporting thread).

#include <functional>

#include "platform/shared_memory/shared_memory_linux.h"
#include "server_core/foundation/health_record.h"

namespace foundation {

class HealthReporter {
public:
    // `sourceName` names the shared record; orvo_healthd reads the default.
    explicit HealthReporter(const char* sourceName = kHealthRecordSourceName);
    virtual ~HealthReporter();
    HealthReporter(const HealthReporter&) = delete;
    HealthReporter& operator=(const HealthReporter&) = delete;

    virtual void reportHeartbeat();
    virtual void reportStartup();
    virtual void reportOperation(const std::function<void()>& probe);

    bool isOpen() const { return record_ != nullptr; }

protected:
    // Null when the shared memory could not be opened; callers then skip.
    HealthRecord* record() const { return record_; }
    void warnSkippedHeartbeat();

private:
    platform::SharedMemory memory_;
    HealthRecord* record_ = nullptr;
};

class MainLoopHealthReporter final : public HealthReporter {
public:
    using HealthReporter::HealthReporter;
    void reportHeartbeat() override;
    void reportStartup() override;
};

class StreamerHealthReporter final : public HealthReporter {
public:
    using HealthReporter::HealthReporter;
    void reportOperation(const std::function<void()>& probe) override;
};

}  // namespace foundation
