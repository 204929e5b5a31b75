#pragma once

// The restart back-off of one child of the system service: the runs that
// ended within the last 900 s before the newest one, the delay applied after
// the next early exit (1 s doubling up to 1800 s) and the time before which
// the child is not started again.
//
// Threading: belongs to the service's single thread.

#include <chrono>
#include <cstdint>
#include <deque>

namespace server {

class RollingCounter {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point startedAt;
        Clock::time_point endedAt;
        bool early = false;
    };

    RollingCounter();

    // An exit within 30 s (or a failed launch): wait the current delay, then
    // double it.
    void recordEarlyExit(const Entry& entry);
    // An exit after 30 s but within 900 s: wait 1 s, delay unchanged.
    void recordShortExit(const Entry& entry);
    // A run of 900 s or more: delay back to 1 s, history emptied.
    void recordHealthyRun(const Entry& entry);
    void recordLaunchFailure();
    void reset();

    int earlyEntries() const;
    int64_t delaySeconds() const { return delaySeconds_; }
    Clock::time_point nextStartAt() const { return nextStartAt_; }
    void holdUntil(Clock::time_point time) { nextStartAt_ = time; }
    const std::deque<Entry>& history() const { return history_; }

private:
    void append(const Entry& entry);

    std::deque<Entry> history_;
    int64_t delaySeconds_ = 1;
    Clock::time_point nextStartAt_;
};

}  // namespace server
