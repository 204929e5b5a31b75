#include "utils/thread_runtime/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "utils/log/log.h"
#include "utils/thread_runtime/due_time.h"

namespace utils {
namespace {
constexpr const char* kTag = "Utils.Pool";
}  // namespace

class ThreadPool::Impl {
public:
    struct WorkerState {
        std::atomic<bool> exited{false};
    };
    struct Worker {
        std::shared_ptr<WorkerState> state;
        std::jthread thread;
    };

    explicit Impl(Options options) {
        minThreads = options.minThreads < 1 ? 0 : options.minThreads;
        maxThreads = std::max(options.maxThreads, minThreads);
        idleTimeoutSeconds = std::max<int64_t>(options.idleTimeoutSeconds, 0);
        maxQueuedTasks = options.maxQueuedTasks;
        std::lock_guard<std::mutex> lock(mutex);
        fillToMinimumLocked();
    }

    int32_t liveCountLocked() const {
        return static_cast<int32_t>(std::count_if(workers.begin(), workers.end(),
                                                  [](const Worker& w) { return !w.state->exited.load(); }));
    }

    // False when the system gives no thread (out of threads or memory).
    bool createWorkerLocked() {
        auto state = std::make_shared<WorkerState>();
        std::jthread thread;
        try {
            thread = std::jthread([this, state](std::stop_token token) { workerLoop(token, *state); });
        } catch (const std::system_error& error) {
            ORVO_LOG_EVERY(kLogError, kTag, 100) << "thread_pool_worker result=failed reason=thread_create error="
                                                 << error.what();
            return false;
        }
        ++startingWorkers;
        workers.push_back({std::move(state), std::move(thread)});
        return true;
    }

    // Starts workers up to the smallest number the pool keeps, while the system gives threads.
    void fillToMinimumLocked() {
        while (!stopping && liveCountLocked() < std::min(minThreads, maxThreads) && createWorkerLocked()) {
        }
    }

    // Joining here is short: a worker sets `exited` in its last hold of the
    // mutex and then only returns.
    void reapLocked() {
        std::erase_if(workers, [](const Worker& w) { return w.state->exited.load(); });
    }

    bool submit(std::function<void()>& task, bool immediate);
    void workerLoop(std::stop_token token, WorkerState& state);
    void stop();

    mutable std::mutex mutex;
    std::condition_variable_any workAvailable;
    std::condition_variable idleCondition;
    std::deque<std::function<void()>> tasks;
    std::vector<Worker> workers;
    int32_t minThreads = 0;
    int32_t maxThreads = 0;
    int64_t idleTimeoutSeconds = 0;
    uint64_t maxQueuedTasks = 0;
    int32_t activeTasks = 0;
    int32_t idleWorkers = 0;
    int32_t retiringWorkers = 0;
    int32_t startingWorkers = 0;  // started, not yet in the worker loop
    bool accepting = true;
    bool stopping = false;
};

bool ThreadPool::Impl::submit(std::function<void()>& task, bool immediate) {
    if (!task) return false;
    std::unique_lock<std::mutex> lock(mutex);
    if (!accepting || stopping) {
        ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "thread_pool_task result=rejected reason=pool_stopped";
        return false;
    }
    reapLocked();
    const int32_t live = liveCountLocked();
    // An idle worker that a queued task will wake is already spoken for;
    // counting it as free would keep a burst of submissions from growing
    // the pool, and long tasks would then queue behind each other.
    // A worker that was just started counts as idle: it will look at the
    // queue as soon as it runs.
    const int64_t freeIdle =
        std::max<int64_t>(0, int64_t(idleWorkers) + startingWorkers - int64_t(tasks.size()));
    const bool noRoomForWorker = freeIdle == 0 && live >= maxThreads;
    if (!immediate && noRoomForWorker && maxQueuedTasks != 0 && tasks.size() >= maxQueuedTasks) {
        ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "thread_pool_task result=rejected reason=queue_full queued="
                                            << tasks.size();
        return false;
    }
    if (immediate && (!tasks.empty() || noRoomForWorker)) {
        ORVO_LOG_EVERY(kLogWarn, kTag, 100)
            << "thread_pool_task result=rejected reason=no_immediate_capacity queued=" << tasks.size();
        return false;
    }
    if (freeIdle == 0 && live < maxThreads && !createWorkerLocked() && live == 0) {
        // No worker is left to ever run it.
        ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "thread_pool_task result=rejected reason=no_thread";
        return false;
    }
    tasks.push_back(std::move(task));
    workAvailable.notify_one();
    return true;
}

void ThreadPool::Impl::workerLoop(std::stop_token token, WorkerState& state) {
    const auto hasWork = [this] { return stopping || !tasks.empty(); };
    {
        std::lock_guard<std::mutex> lock(mutex);
        --startingWorkers;
    }
    while (!token.stop_requested()) {
        std::unique_lock<std::mutex> lock(mutex);
        ++idleWorkers;
        if (idleTimeoutSeconds > 0) {
            const auto deadline = thread_runtime::detail::dueAfter(std::chrono::steady_clock::now(),
                                                                   std::chrono::seconds(idleTimeoutSeconds));
            if (!workAvailable.wait_until(lock, token, deadline, hasWork)) {
                if (liveCountLocked() - retiringWorkers > minThreads) {
                    ++retiringWorkers;
                    --idleWorkers;
                    break;
                }
            }
        } else {
            workAvailable.wait(lock, token, hasWork);
        }
        --idleWorkers;
        if (stopping || token.stop_requested()) break;
        if (tasks.empty()) continue;
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        ++activeTasks;
        lock.unlock();
        try {
            task();
        } catch (const std::exception&) {
            ORVO_LOG_EVERY(kLogError, kTag, 100) << "thread_pool_task result=failed reason=exception";
        } catch (...) {
            ORVO_LOG_EVERY(kLogError, kTag, 100) << "thread_pool_task result=failed reason=unknown_exception";
        }
        lock.lock();
        --activeTasks;
        if (tasks.empty() && activeTasks == 0) idleCondition.notify_all();
        lock.unlock();
        task = nullptr;  // destroyed outside the mutex
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (retiringWorkers > 0) --retiringWorkers;
        // Under the mutex with the count above: a worker deciding whether to
        // retire must never see this one as live and no longer retiring, or
        // both retire and the pool drops below its minimum.
        state.exited = true;
        idleCondition.notify_all();
    }
}

void ThreadPool::Impl::stop() {
    std::vector<Worker> stopped;
    size_t discarded = 0;
    bool calledFromWorker = false;
    {
        std::deque<std::function<void()>> dropped;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping && workers.empty()) return;
        accepting = false;
        stopping = true;
        discarded = tasks.size();
        dropped.swap(tasks);
        // A task may stop its own pool (or end the process, whose exit
        // handler stops the shared pool). Its worker cannot join itself: it
        // stays listed, leaves its loop once the task returns, and is joined
        // by a later stop from another thread (the destructor's).
        const auto self = std::this_thread::get_id();
        for (auto& worker : workers) {
            if (worker.thread.get_id() == self) {
                calledFromWorker = true;
            } else {
                stopped.push_back(std::move(worker));
            }
        }
        std::erase_if(workers, [](const Worker& w) { return !w.thread.joinable(); });
    }
    workAvailable.notify_all();
    for (auto& worker : stopped) worker.thread.request_stop();
    for (auto& worker : stopped) {
        if (worker.thread.joinable()) worker.thread.join();
    }
    if (discarded != 0) {
        ORVO_LOG_WARN(kTag) << "thread_pool_stop result=tasks_discarded count=" << discarded;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        activeTasks = calledFromWorker ? 1 : 0;  // the calling task still runs
        idleWorkers = 0;
        startingWorkers = 0;
        retiringWorkers = 0;
    }
    idleCondition.notify_all();
}

ThreadPool& ThreadPool::instance() {
    // Never destroyed, only stopped at exit: a late submission (a timer
    // coming due while the process exits) then meets a stopped pool instead
    // of a destroyed one.
    static ThreadPool* pool = [] {
        auto* created = new ThreadPool();
        std::atexit([] { ThreadPool::instance().stop(); });
        return created;
    }();
    return *pool;
}

ThreadPool::ThreadPool() : ThreadPool(Options{}) {}

ThreadPool::ThreadPool(Options options) : impl_(std::make_unique<Impl>(options)) {}

ThreadPool::~ThreadPool() { impl_->stop(); }

bool ThreadPool::post(std::function<void()> task) { return impl_->submit(task, false); }

bool ThreadPool::postIfIdle(std::function<void()> task) { return impl_->submit(task, true); }

void ThreadPool::stop() { impl_->stop(); }

void ThreadPool::waitForIdle() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->idleCondition.wait(lock, [this] { return impl_->tasks.empty() && impl_->activeTasks == 0; });
    impl_->reapLocked();
}

bool ThreadPool::adjustMaxThreads(int32_t delta) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->reapLocked();
    const int64_t wanted = int64_t(impl_->maxThreads) + delta;
    if (wanted < impl_->minThreads) return false;
    impl_->maxThreads = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
    impl_->fillToMinimumLocked();
    impl_->workAvailable.notify_all();
    return true;
}

int32_t ThreadPool::maxThreadCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->maxThreads;
}

int32_t ThreadPool::threadCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->liveCountLocked();
}

int32_t ThreadPool::activeTaskCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->activeTasks;
}

int32_t ThreadPool::availableThreadCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->idleWorkers + std::max(0, impl_->maxThreads - impl_->liveCountLocked());
}

uint64_t ThreadPool::queuedTaskCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tasks.size();
}

}  // namespace utils
