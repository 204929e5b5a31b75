#pragma once

// The base of the health watchers: maps the server's health record read-only
// in spirit (the watchers never write it) and reads its fields one aligned
// word at a time, since the server writes them without a lock.
//
// Threading: everything runs on the daemon's main loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/shared_memory/shared_memory_linux.h"

namespace healthd {

// Whole seconds of the system clock since the Unix epoch.
using SecondsClock = std::function<int64_t()>;
int64_t systemClockSeconds();

class HealthWatcher {
public:
    // `sourceName` names the shared record (the server's by default).
    HealthWatcher(SecondsClock clock, const char* sourceName);
    virtual ~HealthWatcher();
    HealthWatcher(const HealthWatcher&) = delete;
    HealthWatcher& operator=(const HealthWatcher&) = delete;

    // True when the watcher acted (retry or report) and further checks wait
    // until checkRestarted reports true.
    virtual bool checkHealth() = 0;
    // True when the server restarted or (streamer) a retry is due.
    virtual bool checkRestarted() = 0;

    bool hasRecord() const { return record_ != nullptr; }
    // Without a record, tries to map it again (at most every
    // kReattachSeconds): the server replaces a record someone else created
    // first, and the watch then follows it.
    void reattachIfNeeded();
    static constexpr int64_t kReattachSeconds = 5;

protected:
    // 0 when the record is not mapped.
    int64_t field(std::size_t offset) const;
    int64_t now() const { return clock_(); }

private:
    bool attach();

    platform::SharedMemory region_;
    const unsigned char* record_ = nullptr;
    SecondsClock clock_;
    std::string sourceName_;
    int64_t nextAttachAt_ = 0;
};

}  // namespace healthd
