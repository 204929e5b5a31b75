#pragma once

// One-shot and fixed-rate timers for code without an event loop of its own.
//
// All timers of a process share one scheduler thread that only decides when
// a timer is due; callbacks run on the shared ThreadPool. A periodic timer
// keeps a fixed rate: runs fall on start + delay + k * period, and grid
// points that pass while a callback is late or still running are skipped
// (counted in skippedPeriods), never made up. One timer's callbacks never
// overlap. A callback that throws is ignored. A timer is neither copied nor
// moved.
//
// Threading: every operation may be called from any thread. stop() and the
// destructor wait for a callback running on another thread, so no callback
// runs after they return; called from the timer's own callback they return
// at once. A callback may call reschedule() on its own timer (0 ends it).

#include <cstdint>
#include <functional>
#include <memory>

namespace utils {

class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    // Negative values become 0; a period of 0 makes a one-shot timer.
    Timer(int64_t delayMs, int64_t periodMs);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms the timer: first run after the delay, then every period. False
    // when the callback is empty or the timer is active.
    bool start(Callback callback);
    // Disarms; a callback that has not started will not run; waits for a
    // running one (unless called from it); drops the callback.
    void stop();
    // Stores the period; on an active timer restarts the countdown from now
    // with it, or disarms the timer when it is 0 or less. Never waits.
    void reschedule(int64_t periodMs);

    void setDelay(int64_t delayMs);
    int64_t delay() const;
    // Applies from the next dispatch or re-arm on.
    void setPeriod(int64_t periodMs);
    int64_t period() const;
    int64_t skippedPeriods() const;
    bool isActive() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

namespace detail {

struct TimerCatchUp {
    int64_t nextDue;  // first grid point later than now
    int64_t skipped;  // grid points passed without a run of their own
};

// The fixed-rate re-arm after a run (nanoseconds of the monotonic clock).
TimerCatchUp timerCatchUp(int64_t nextDue, int64_t now, int64_t periodNs);

}  // namespace detail
}  // namespace utils
