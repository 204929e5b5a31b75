#include "utils/thread_runtime/timer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

#include "utils/thread_runtime/due_time.h"
#include "utils/thread_runtime/thread_pool.h"

namespace utils {
namespace {

int64_t monotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A period in nanoseconds; one too long to count saturates (never due again).
int64_t periodNs(int64_t periodMs) { return thread_runtime::detail::dueAfterNs(0, periodMs); }

}  // namespace

// Guarded by `mutex`, except `owner`'s pointee, which is the user's.
struct Timer::State {
    std::mutex mutex;
    std::condition_variable stateChanged;
    Timer* owner = nullptr;
    Callback callback;
    int64_t nextDue = 0;
    int64_t delayMs = 0;
    int64_t periodMs = 0;
    int64_t skippedCount = 0;
    uint64_t generation = 0;
    bool armed = false;
    bool running = false;
    bool dispatched = false;
    bool inCallback = false;
    std::thread::id callbackThread;  // the pool worker running the callback

    bool activeLocked() const { return armed || running || dispatched; }
};

namespace {

// The one thread per process that decides when timers are due. Requests
// stay in arrival order and the earliest is found by a linear scan, which
// suits the handful of timers a process has.
class TimerScheduler {
public:
    static TimerScheduler& instance() {
        // Never destroyed, only stopped at exit: timers that are started or
        // re-armed afterwards then queue into a scheduler that no longer runs.
        static TimerScheduler* scheduler = [] {
            auto* created = new TimerScheduler();
            std::atexit([] { TimerScheduler::instance().shutdown(); });
            return created;
        }();
        return *scheduler;
    }

    void schedule(int64_t due, uint64_t generation, const std::shared_ptr<Timer::State>& state) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({due, generation, state});
        }
        requestsChanged_.notify_all();
    }

private:
    struct Request {
        int64_t due;
        uint64_t generation;
        std::weak_ptr<Timer::State> state;
    };

    TimerScheduler() : thread_([this](std::stop_token token) { run(token); }) {}

    void shutdown() {
        thread_.request_stop();
        requestsChanged_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

    // Earliest due first; among equal ones, the one sent first.
    std::deque<Request>::iterator earliestLocked() {
        auto best = requests_.begin();
        for (auto it = requests_.begin(); it != requests_.end(); ++it) {
            if (it->due < best->due) best = it;
        }
        return best;
    }

    void run(std::stop_token token) {
        while (!token.stop_requested()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!requestsChanged_.wait(lock, token, [this] { return !requests_.empty(); })) return;
            const int64_t pickedDue = earliestLocked()->due;
            const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(pickedDue));
            const bool earlierArrived = requestsChanged_.wait_until(lock, token, deadline, [&] {
                return std::any_of(requests_.begin(), requests_.end(),
                                   [&](const Request& r) { return r.due < pickedDue; });
            });
            if (token.stop_requested()) return;
            if (earlierArrived || requests_.empty()) continue;
            auto earliest = earliestLocked();
            if (earliest->due > monotonicNowNs()) continue;
            Request request = std::move(*earliest);
            requests_.erase(earliest);
            lock.unlock();
            dispatch(request);
        }
    }

    static void dispatch(const Request& request);

    std::mutex mutex_;
    std::condition_variable_any requestsChanged_;
    std::deque<Request> requests_;
    std::jthread thread_;
};

void sendRequest(int64_t due, uint64_t generation, const std::shared_ptr<Timer::State>& state) {
    TimerScheduler::instance().schedule(due, generation, state);
}

// Runs on a pool worker.
void runDispatchedCallback(const std::shared_ptr<Timer::State>& state, const Timer::Callback& callback,
                           Timer* owner, uint64_t dispatchedGeneration) {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Stopped or rescheduled meanwhile. A later generation's dispatch
        // sets `dispatched` again, so the flag alone would let this older
        // run (with its older callback) take that dispatch's place.
        if (!state->dispatched || state->generation != dispatchedGeneration) return;
        state->running = true;
        state->inCallback = true;
        state->dispatched = false;
        state->callbackThread = std::this_thread::get_id();
    }
    try {
        callback(*owner);
    } catch (...) {
        // A timer callback's failure is its own business; the timer goes on.
    }
    bool rearm = false;
    int64_t due = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->armed && state->periodMs > 0) {
            const auto catchUp = detail::timerCatchUp(state->nextDue, monotonicNowNs(), periodNs(state->periodMs));
            state->nextDue = catchUp.nextDue;
            state->skippedCount += catchUp.skipped;
            rearm = true;
            due = state->nextDue;
            generation = state->generation;
        } else if (state->armed && state->generation == dispatchedGeneration) {
            // The period went to 0 during the run (setPeriod): that run was
            // the last, and the timer may be started again.
            state->armed = false;
        }
        state->inCallback = false;
        state->running = false;
        state->callbackThread = {};
        state->stateChanged.notify_all();
    }
    if (rearm) sendRequest(due, generation, state);
}

void TimerScheduler::dispatch(const Request& request) {
    const std::shared_ptr<Timer::State> state = request.state.lock();
    if (!state) return;
    Timer::Callback callback;
    Timer* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A request is valid only for the current generation and due time;
        // the due check also drops a duplicate left by a reschedule that
        // raced with a re-arm.
        if (!state->armed || request.generation != state->generation || request.due != state->nextDue ||
            state->running || state->dispatched) {
            return;
        }
        if (state->periodMs > 0) {
            state->nextDue = thread_runtime::detail::dueAfterNs(state->nextDue, state->periodMs);
        } else {
            state->armed = false;
        }
        state->dispatched = true;
        callback = state->callback;
        owner = state->owner;
    }
    if (owner == nullptr) return;
    const bool posted = ThreadPool::instance().post(
        [state, callback = std::move(callback), owner, generation = request.generation] {
            runDispatchedCallback(state, callback, owner, generation);
        });
    if (!posted) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->dispatched = false;
        state->armed = false;
        state->stateChanged.notify_all();
    }
}

}  // namespace

namespace detail {

TimerCatchUp timerCatchUp(int64_t nextDue, int64_t now, int64_t periodNs) {
    if (nextDue > now || periodNs <= 0) return {nextDue, 0};
    const int64_t behind = std::max<int64_t>(0, now + 1 - nextDue - periodNs);
    const int64_t n = 1 + (behind + periodNs - 1) / periodNs;
    // A grid point past the clock's range saturates: never due.
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    if (n > (kNever - nextDue) / periodNs) return {kNever, n};
    return {nextDue + n * periodNs, n};
}

}  // namespace detail

Timer::Timer(int64_t delayMs, int64_t periodMs) : state_(std::make_shared<State>()) {
    state_->owner = this;
    state_->delayMs = std::max<int64_t>(delayMs, 0);
    state_->periodMs = std::max<int64_t>(periodMs, 0);
}

Timer::~Timer() {
    stop();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->owner = nullptr;
}

bool Timer::start(Callback callback) {
    if (!callback) return false;
    int64_t due = 0;
    uint64_t generation = 0;
    Callback previous;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->activeLocked()) return false;
        previous.swap(state_->callback);
        state_->callback = std::move(callback);
        state_->skippedCount = 0;
        state_->armed = true;
        state_->running = false;
        state_->dispatched = false;
        state_->nextDue = thread_runtime::detail::dueAfterNs(monotonicNowNs(), state_->delayMs);
        due = state_->nextDue;
        generation = ++state_->generation;
    }
    sendRequest(due, generation, state_);
    return true;
}

void Timer::stop() {
    Callback dropped;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->armed = false;
        state_->dispatched = false;
        ++state_->generation;
        if (state_->inCallback && state_->callbackThread == std::this_thread::get_id()) return;
        state_->stateChanged.wait(lock, [this] { return !state_->running && !state_->dispatched; });
        dropped.swap(state_->callback);
    }
}

void Timer::reschedule(int64_t periodMs) {
    int64_t due = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->periodMs = std::max<int64_t>(periodMs, 0);
        if (!state_->activeLocked()) return;
        generation = ++state_->generation;
        state_->dispatched = false;
        if (periodMs <= 0) {
            state_->armed = false;
            state_->stateChanged.notify_all();
            return;
        }
        state_->armed = true;
        state_->nextDue = thread_runtime::detail::dueAfterNs(monotonicNowNs(), periodMs);
        due = state_->nextDue;
    }
    sendRequest(due, generation, state_);
}

void Timer::setDelay(int64_t delayMs) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->delayMs = std::max<int64_t>(delayMs, 0);
}

int64_t Timer::delay() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->delayMs;
}

void Timer::setPeriod(int64_t periodMs) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->periodMs = std::max<int64_t>(periodMs, 0);
}

int64_t Timer::period() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->periodMs;
}

int64_t Timer::skippedPeriods() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->skippedCount;
}

bool Timer::isActive() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->activeLocked();
}

}  // namespace utils
