#include "utils/thread_runtime/thread_runner.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "utils/log/log.h"
#include "utils/thread_runtime/due_time.h"

namespace utils::thread_runtime {
namespace {

constexpr const char* kTag = "Utils.Thread";

using SteadyTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

SteadyTime steadyNow() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now()); }

struct ImmediateTask {
    std::source_location location;
    Task task;
};

struct TimerTask {
    uint64_t sequence = 0;
    SteadyTime due;
    std::chrono::milliseconds interval{0};
    int count = 0;
    bool repeating = false;
    std::source_location location;
    Task task;
    TaskHandle handle;
};

// Heap order: the top is the earliest due, then the lowest sequence.
struct TimerLater {
    bool operator()(const TimerTask& a, const TimerTask& b) const {
        if (a.due != b.due) return a.due > b.due;
        return a.sequence > b.sequence;
    }
};

void runTaskSafely(const Task& task) {
    try {
        task();
    } catch (const std::exception&) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "thread_task result=failed reason=exception";
    } catch (...) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "thread_task result=failed reason=unknown_exception";
    }
}

class ThreadRunner final : public IThreadRunner {
public:
    struct Impl {
        explicit Impl(std::string runnerName) : name(std::move(runnerName)) {}

        const std::string name;
        mutable std::mutex mutex;
        std::condition_variable wakeup;  // the worker is its only waiter
        // Set while the worker sleeps on `wakeup` with nothing to run; the
        // first post that finds it set wakes it and clears it, later posts
        // find the worker awake and leave it be.
        bool workerWaiting = false;
        // Posters notifying after their unlock; the implementation is
        // freed only once none is left (see destroy()).
        std::atomic<int> notifiers{0};
        std::deque<ImmediateTask> immediateTasks;
        std::vector<TimerTask> timers;
        std::jthread thread;
        std::stop_source stopSource;  // copy of the worker's, usable without touching `thread`
        pthread_t workerThread{};
        bool hasWorkerThread = false;
        uint64_t nextSequence = 1;
        std::source_location currentLocation;
        bool running = false;
        std::vector<Task> drainCallbacks;
        bool started = false;
        bool stopping = false;
        // Set when the runner object let go of a worker that is still
        // running; the worker then frees the implementation on its way out.
        bool orphaned = false;
        bool workerExited = false;
        bool hasWorkerThreadEver = false;
        unsigned char mode = 0;

        bool isWorkerLocked() const { return hasWorkerThread && pthread_equal(workerThread, pthread_self()); }

        bool postTask(Task task, std::source_location location);
        // Under `mutex`: true when the caller must call notifyUnlocked()
        // once it has released the lock.
        bool claimWakeup();
        void notifyUnlocked();
        void waitForWork(std::unique_lock<std::mutex>& lock, const SteadyTime* due);
        TaskHandle postTimed(Task task, std::chrono::milliseconds delay, int count, bool repeating,
                             std::source_location location);
        void requestStop();
        void workerBody(std::stop_token stopToken);
        void runTimer(TimerTask timer);
        void finish();
    };

    explicit ThreadRunner(std::string name) : impl_(new Impl(std::move(name))) {}
    ~ThreadRunner() override;

    // Hands the implementation over to a worker thread the runner let go:
    // freed now if no worker uses it, else by the worker when it ends.
    static void orphan(Impl* impl);
    static void releaseIfOrphaned(Impl* impl);
    static void destroy(Impl* impl);

    bool postTask(Task task, std::source_location location) override { return impl_->postTask(std::move(task), location); }
    TaskHandle postDelayedTask(Task task, std::chrono::milliseconds delay, std::source_location location) override;
    TaskHandle postRepeatingTask(Task task, std::chrono::milliseconds interval, int count,
                                 std::source_location location) override;
    bool runsTasksOnCurrentThread() const override;
    void setMode(int mode) override;
    void requestStop() override { impl_->requestStop(); }
    bool start() override;
    bool requestStopAfterDraining(std::chrono::milliseconds timeout) override;
    void requestStopAfterDrainingAsync(Task onDrained) override;
    void detach() override;
    void join() override;
    std::optional<std::source_location> currentTaskLocation() const override;

private:
    Impl* impl_;
};

bool ThreadRunner::Impl::claimWakeup() {
    if (!workerWaiting) return false;
    workerWaiting = false;
    notifiers.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Notifying after the unlock spares the woken worker from blocking at once
// on the mutex the poster still holds. The task may be the last thing this
// runner does and a drain callback may destroy it meanwhile, so `notifiers`
// keeps the implementation alive until the notify has returned.
void ThreadRunner::Impl::notifyUnlocked() {
    wakeup.notify_one();
    notifiers.fetch_sub(1, std::memory_order_release);
}

void ThreadRunner::Impl::waitForWork(std::unique_lock<std::mutex>& lock, const SteadyTime* due) {
    workerWaiting = true;
    if (due) {
        wakeup.wait_until(lock, *due);
    } else {
        wakeup.wait(lock);
    }
    workerWaiting = false;
}

bool ThreadRunner::Impl::postTask(Task task, std::source_location location) {
    if (!task) return false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping || !started) {
            ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "thread_task result=rejected reason=runner_stopped runner=" << name;
            return false;
        }
        immediateTasks.push_back({location, std::move(task)});
        wake = claimWakeup();
    }
    if (wake) notifyUnlocked();
    return true;
}

TaskHandle ThreadRunner::Impl::postTimed(Task task, std::chrono::milliseconds delay, int count, bool repeating,
                                         std::source_location location) {
    TaskHandle handle = TaskHandle::makePending();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!started || stopping) {
            ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "thread_timer result=rejected reason=runner_stopped runner=" << name;
            return {};
        }
        TimerTask timer;
        timer.sequence = nextSequence++;
        timer.due = detail::dueAfter(steadyNow(), delay);
        timer.interval = repeating ? delay : std::chrono::milliseconds(0);
        timer.count = count;
        timer.repeating = repeating;
        timer.location = location;
        timer.task = std::move(task);
        timer.handle = handle;
        timers.push_back(std::move(timer));
        std::push_heap(timers.begin(), timers.end(), TimerLater{});
        wake = claimWakeup();
    }
    if (wake) notifyUnlocked();
    return handle;
}

void ThreadRunner::Impl::requestStop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        stopSource.request_stop();
        wakeup.notify_all();
    }
}

void ThreadRunner::Impl::workerBody(std::stop_token stopToken) {
    std::unique_lock<std::mutex> lock(mutex);
    workerThread = pthread_self();
    hasWorkerThread = true;
    // One lock round per task: the lock taken after a task also picks the next.
    while (!stopToken.stop_requested() && !stopping) {
        if (!immediateTasks.empty()) {
            ImmediateTask immediate = std::move(immediateTasks.front());
            immediateTasks.pop_front();
            running = true;
            currentLocation = immediate.location;
            lock.unlock();
            runTaskSafely(immediate.task);
            immediate.task = nullptr;  // what the task holds goes before the lock is taken again
            lock.lock();
            running = false;
            continue;
        }
        if (timers.empty()) {
            waitForWork(lock, nullptr);
            continue;
        }
        if (timers.front().due > steadyNow()) {
            const SteadyTime due = timers.front().due;
            waitForWork(lock, &due);
            continue;
        }
        std::pop_heap(timers.begin(), timers.end(), TimerLater{});
        TimerTask timer = std::move(timers.back());
        timers.pop_back();
        lock.unlock();
        runTimer(std::move(timer));
        lock.lock();
    }
    lock.unlock();
    finish();
}

void ThreadRunner::Impl::runTimer(TimerTask timer) {
    if (timer.handle.isCancelled()) {
        ORVO_LOG_EVERY(kLogInfo, kTag, 100) << "thread_timer result=canceled runner=" << name;
        timer.handle.markDone();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        currentLocation = timer.location;
    }
    runTaskSafely(timer.task);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    if (!timer.repeating || timer.handle.isCancelled()) {
        timer.handle.markDone();
        return;
    }
    if (timer.count > 0) --timer.count;
    if (timer.count == 0) {
        timer.handle.markDone();
        return;
    }
    timer.due = detail::dueAfter(steadyNow(), timer.interval);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            timer.handle.markDone();
            return;
        }
        timer.sequence = nextSequence++;
        timers.push_back(std::move(timer));
        std::push_heap(timers.begin(), timers.end(), TimerLater{});
    }
    wakeup.notify_all();
}

void ThreadRunner::Impl::finish() {
    size_t timerCount = 0;
    size_t immediateCount = 0;
    std::vector<Task> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (!timers.empty()) {
            std::pop_heap(timers.begin(), timers.end(), TimerLater{});
            timers.back().handle.markDone();
            timers.pop_back();
            ++timerCount;
        }
        immediateCount = immediateTasks.size();
        immediateTasks.clear();
        running = false;
        started = false;
        hasWorkerThread = false;
        callbacks.swap(drainCallbacks);
    }
    if (timerCount != 0 || immediateCount != 0) {
        ORVO_LOG_WARN(kTag) << "thread_stop result=tasks_discarded runner=" << name << " timer_count=" << timerCount
                            << " immediate_count=" << immediateCount;
    }
    wakeup.notify_all();
    for (const Task& callback : callbacks) runTaskSafely(callback);
}

void ThreadRunner::releaseIfOrphaned(Impl* impl) {
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->workerExited = true;
        release = impl->orphaned;
    }
    if (release) destroy(impl);
}

void ThreadRunner::orphan(Impl* impl) {
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->orphaned = true;
        release = impl->workerExited || !impl->hasWorkerThreadEver;
    }
    if (release) destroy(impl);
}

void ThreadRunner::destroy(Impl* impl) {
    // No post gets in any more (the runner is stopped); one that got in
    // before may still be notifying, for the length of one futex call.
    while (impl->notifiers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    delete impl;
}

ThreadRunner::~ThreadRunner() {
    if (!impl_) return;
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        // The thread cannot join itself, so it is let go and frees the
        // implementation when it ends (at once, from a drain callback; after
        // the stop it was asked for, from a task).
        bool inLoop = false;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            inLoop = impl_->started;
        }
        impl_->requestStop();
        impl_->thread.detach();
        if (inLoop) {
            ORVO_LOG_ERROR(kTag) << "thread_destroy result=detached reason=destroyed_on_own_thread runner="
                                 << impl_->name;
        }
        orphan(impl_);
        impl_ = nullptr;
        return;
    }
    impl_->requestStop();
    join();
    destroy(impl_);
}

TaskHandle ThreadRunner::postDelayedTask(Task task, std::chrono::milliseconds delay, std::source_location location) {
    if (!task || delay.count() < 0) return {};
    return impl_->postTimed(std::move(task), delay, 0, false, location);
}

TaskHandle ThreadRunner::postRepeatingTask(Task task, std::chrono::milliseconds interval, int count,
                                           std::source_location location) {
    if (!task || interval.count() < 0 || count == 0 || count < -1) return {};
    return impl_->postTimed(std::move(task), interval, count, true, location);
}

bool ThreadRunner::runsTasksOnCurrentThread() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->started && impl_->isWorkerLocked();
}

void ThreadRunner::setMode(int mode) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->mode = static_cast<unsigned char>(mode);
}

bool ThreadRunner::start() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->started || impl_->thread.joinable()) {
        ORVO_LOG_WARN(kTag) << "thread_start result=ignored reason=already_started runner=" << impl_->name;
        return false;
    }
    const bool hadWorkerThread = impl_->hasWorkerThreadEver;
    const bool workerHadExited = impl_->workerExited;
    impl_->started = true;
    impl_->stopping = false;
    impl_->hasWorkerThreadEver = true;
    impl_->workerExited = false;
    Impl* impl = impl_;
    try {
        impl_->thread = std::jthread([impl](std::stop_token token) {
            impl->workerBody(std::move(token));
            releaseIfOrphaned(impl);
        });
    } catch (const std::system_error& error) {
        // Out of threads or memory: the runner stays closed and may be started later.
        impl_->started = false;
        impl_->hasWorkerThreadEver = hadWorkerThread;
        impl_->workerExited = workerHadExited;
        ORVO_LOG_ERROR(kTag) << "thread_start result=failed reason=thread_create runner=" << impl_->name
                             << " error=" << error.what();
        return false;
    }
    impl_->stopSource = impl_->thread.get_stop_source();
    return true;
}

bool ThreadRunner::requestStopAfterDraining(std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->started && impl_->isWorkerLocked()) {
            impl_->stopping = true;
            impl_->stopSource.request_stop();
            impl_->wakeup.notify_all();
            return false;
        }
    }
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> drained = promise->get_future();
    const bool accepted = impl_->postTask([promise] { promise->set_value(); }, std::source_location::current());
    bool result = false;
    if (accepted) {
        promise.reset();  // only the marker holds it now; dropping the marker breaks the promise
        bool ready = true;
        // A timeout past the clock's range (the largest value included)
        // waits without limit.
        const auto deadline = detail::dueAfter(std::chrono::steady_clock::now(), timeout);
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            ready = timeout.count() > 0 && drained.wait_until(deadline) == std::future_status::ready;
        }
        if (ready) {
            try {
                drained.get();
                result = true;
            } catch (const std::future_error&) {
                result = false;
            }
        }
    }
    impl_->requestStop();
    if (!result) {
        ORVO_LOG_WARN(kTag) << "thread_drain result=timeout runner=" << impl_->name
                            << " timeout_ms=" << timeout.count();
    }
    return result;
}

void ThreadRunner::requestStopAfterDrainingAsync(Task onDrained) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!impl_->started) {
        lock.unlock();
        runTaskSafely(onDrained);
        return;
    }
    impl_->drainCallbacks.push_back(std::move(onDrained));
    lock.unlock();
    Impl* impl = impl_;
    if (!impl_->postTask([impl] { impl->requestStop(); }, std::source_location::current())) impl_->requestStop();
}

void ThreadRunner::detach() {
    if (!impl_) return;
    if (impl_->thread.joinable()) {
        try {
            impl_->thread.detach();
        } catch (...) {
        }
    }
    // The detached worker keeps using the implementation; it frees it when
    // its loop ends (or now, when it has ended already).
    orphan(impl_);
    impl_ = nullptr;
}

void ThreadRunner::join() {
    if (impl_->thread.get_id() == std::this_thread::get_id()) return;
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = false;
}

std::optional<std::source_location> ThreadRunner::currentTaskLocation() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->running) return std::nullopt;
    return impl_->currentLocation;
}

}  // namespace

std::unique_ptr<IThreadRunner> createThreadRunner(std::string name) {
    return std::make_unique<ThreadRunner>(std::move(name));
}

}  // namespace utils::thread_runtime
