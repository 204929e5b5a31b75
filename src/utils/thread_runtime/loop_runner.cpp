/*
 * Queues tasks from several threads and runs them on the one thread that called bind(). Posting
 * stores the work under mutex_ and then sends the pump a wake-up; the pump, blocked in run(),
 * calls back into runReadyTasks(), which drains what is ready and returns the time of the next
 * timer for the pump to sleep until. bound_ decides whether posts are accepted, and boundThread_
 * decides who may run the loop. Tasks run with mutex_ released, so they can post, cancel or quit
 * themselves.
 */
#include "utils/thread_runtime/loop_runner.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <vector>

#include "utils/log/log.h"
#include "utils/system/process_utils.h"
#include "utils/thread_runtime/due_time.h"
#include "utils/thread_runtime/message_pump.h"

namespace utils::thread_runtime {
namespace {

constexpr const char* kTag = "Utils.Loop";
using Clock = std::chrono::steady_clock;

// "file.ext:function:line" with the folders of the file left out.
std::string formatTaskLocation(const std::source_location& location) {
    // A string_view must not be built from a null pointer, hence the fallback to an empty text.
    std::string_view file = location.file_name() ? location.file_name() : "";
    // Both separators count: "src/a/b.cpp" and "src\a\b.cpp" each become "b.cpp", and a name
    // without a separator is kept whole.
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) file = file.substr(slash + 1);
    std::string text(file);
    text += ':';
    text += location.function_name() ? location.function_name() : "";
    text += ':';
    text += std::to_string(location.line());
    return text;
}

struct LoopTask {
    std::source_location location;
    Task task;
    TaskHandle handle;
    bool hasHandle = false;
};

// One queued run of a timer. count is the number of runs left including this one, or -1 for no
// limit; it matters only when repeating is set. Each further run is a new entry that shares the
// same task and handle.
struct LoopTimer {
    Clock::time_point due;
    std::source_location location;
    std::shared_ptr<Task> task;
    std::chrono::milliseconds interval{0};
    int count = 1;
    TaskHandle handle;
    bool repeating = false;
};

class LoopRunner final : public ILoopRunner, public MessagePump::Delegate {
public:
    explicit LoopRunner(std::unique_ptr<MessagePump> pump) : pump_(std::move(pump)) {}
    ~LoopRunner() override { unbind(); }

    bool postTask(Task task, std::source_location location) override;
    TaskHandle postDelayedTask(Task task, std::chrono::milliseconds delay, std::source_location location) override;
    TaskHandle postRepeatingTask(Task task, std::chrono::milliseconds interval, int count,
                                 std::source_location location) override;
    bool runsTasksOnCurrentThread() const override;
    void setMode(int mode) override { mode_.store(static_cast<unsigned char>(mode)); }
    void requestStop() override;
    void bind() override;
    void unbind() override;
    Clock::time_point runReadyTasks() override;

    void run();
    bool postQuit(int runId, int& error) { return pump_->postQuit(runId, error); }

private:
    bool postTimed(std::shared_ptr<Task> task, std::chrono::milliseconds delay, int count, bool repeating,
                   TaskHandle handle, std::source_location location);
    void runTimer(LoopTimer timer);
    Clock::time_point nextDueTime();

    std::unique_ptr<MessagePump> pump_;
    int boundThread_ = 0;
    bool bound_ = false;
    std::atomic<unsigned char> mode_{0};
    mutable std::mutex mutex_;
    std::deque<LoopTask> immediateTasks_;
    std::vector<LoopTimer> timers_;
};

// Keeps exceptions from reaching the pump, where they would leave run() and end the loop. Anything
// not derived from std::exception lands in the second handler.
void runLoggingFailures(const Task& task) {
    try {
        task();
    } catch (const std::exception&) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "loop_task result=failed reason=exception";
    } catch (...) {
        ORVO_LOG_EVERY(kLogError, kTag, 100) << "loop_task result=failed reason=unknown_exception";
    }
}

// Binds the calling thread. A second call while bound returns without changing the thread.
void LoopRunner::bind() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bound_) return;
        boundThread_ = static_cast<int>(utils::currentThreadId());
    }
    // bound_ is still false here, so posts are refused until the pump is attached. Were they
    // accepted earlier, attach() could clear the wake-up message of a task already queued.
    const bool attached = pump_->attach(this);
    std::lock_guard<std::mutex> lock(mutex_);
    bound_ = attached;
}

// A true result means the task was queued, not that it has run: unbind() may still drop it.
bool LoopRunner::postTask(Task task, std::source_location location) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bound_) {
            ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "loop_task result=rejected reason=runner_stopped task="
                                                << formatTaskLocation(location);
            return false;
        }
        immediateTasks_.push_back({location, std::move(task), {}, false});
    }
    // The wake-up follows the push, so the pass it triggers finds the task. mutex_ is already
    // released, and the pump takes its own lock.
    pump_->scheduleWork();
    return true;
}

TaskHandle LoopRunner::postDelayedTask(Task task, std::chrono::milliseconds delay, std::source_location location) {
    if (!task || delay.count() < 0) return {};
    TaskHandle handle = TaskHandle::makePending();
    // A refused post yields an empty handle, the same result as bad arguments.
    if (!postTimed(std::make_shared<Task>(std::move(task)), delay, 1, false, handle, location)) return {};
    return handle;
}

TaskHandle LoopRunner::postRepeatingTask(Task task, std::chrono::milliseconds interval, int count,
                                         std::source_location location) {
    // A count of 3 asks for three runs and -1 for endless ones; 0 and anything below -1 are
    // refused.
    if (!task || interval.count() < 0 || count == 0 || count < -1) return {};
    TaskHandle handle = TaskHandle::makePending();
    if (!postTimed(std::make_shared<Task>(std::move(task)), interval, count, true, handle, location)) return {};
    return handle;
}

// Shared by first posts and by the re-posts from runTimer(). On refusal it cancels the handle,
// because in a re-post the caller already holds a copy and would otherwise see the timer as
// pending.
bool LoopRunner::postTimed(std::shared_ptr<Task> task, std::chrono::milliseconds delay, int count, bool repeating,
                           TaskHandle handle, std::source_location location) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bound_) {
            handle.cancel();
            ORVO_LOG_EVERY(kLogWarn, kTag, 100) << "loop_timer result=rejected reason=runner_stopped task="
                                                << formatTaskLocation(location);
            return false;
        }
        // Appending at the end is what sets the run order among due timers. The due time
        // saturates, so a huge delay gives a timer that never comes due rather than one due at
        // once.
        timers_.push_back(
            {detail::dueAfter(Clock::now(), delay), location, std::move(task), delay, count, handle, repeating});
    }
    pump_->scheduleWork();
    return true;
}

// Runs one item per turn and looks at the queues afresh each time, so an immediate task posted by
// a running timer goes ahead of the next due timer. Returns only when nothing is ready.
Clock::time_point LoopRunner::runReadyTasks() {
    for (;;) {
        std::optional<LoopTask> immediate;
        std::optional<LoopTimer> timer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!immediateTasks_.empty()) {
                immediate = std::move(immediateTasks_.front());
                immediateTasks_.pop_front();
            } else {
                const auto now = Clock::now();
                // Takes the first due entry by position, not the one due earliest. With entries
                // due at 10 ms and 0 ms, in that order, and 20 ms gone by, the 10 ms one runs
                // first.
                for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                    if (it->due <= now) {
                        timer = std::move(*it);
                        // The erase invalidates the iterator, so the loop has to stop here.
                        timers_.erase(it);
                        break;
                    }
                }
            }
        }
        if (!immediate && !timer) return nextDueTime();
        const TaskHandle& handle = immediate ? immediate->handle : timer->handle;
        // The check comes right before the run, so a timer cancelled by an earlier task in the
        // same pass is still skipped.
        if (handle.isCancelled()) {
            ORVO_LOG_EVERY(kLogInfo, kTag, 100)
                << "loop_task result=canceled task=" << formatTaskLocation(immediate ? immediate->location
                                                                                     : timer->location);
            // Marking a copy is enough, because copies of a handle share their state.
            TaskHandle(handle).markDone();
            continue;
        }
        if (immediate) {
            runLoggingFailures(immediate->task);
            if (immediate->hasHandle) immediate->handle.markDone();
        } else {
            runTimer(std::move(*timer));
        }
    }
}

void LoopRunner::runTimer(LoopTimer timer) {
    runLoggingFailures(*timer.task);
    // The task may have cancelled its own handle while running, which ends the repetition here.
    if (timer.repeating && !timer.handle.isCancelled()) {
        // A count of 3 goes to 2 and 1 with a re-post each time, then to 0, where the handle is
        // marked done. A count of -1 is never decremented.
        if (timer.count > 0) --timer.count;
        if (timer.count == -1 || timer.count > 0) {
            // The next due time is counted from the end of this run: a 10 ms interval with a 4 ms
            // task starts about every 14 ms. If the runner was unbound meanwhile, the re-post is
            // refused and cancels the handle.
            postTimed(timer.task, timer.interval, timer.count, true, timer.handle, timer.location);
            return;
        }
    }
    timer.handle.markDone();
}

Clock::time_point LoopRunner::nextDueTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancelled timers go before the minimum is taken, so the pump does not wake up for them.
    std::erase_if(timers_, [](const LoopTimer& t) { return t.handle.isCancelled(); });
    // Stays at max() when no timer is left, which the pump reads as waiting without a time limit.
    Clock::time_point next = Clock::time_point::max();
    for (const auto& t : timers_) {
        if (t.due < next) next = t.due;
    }
    return next;
}

// Also called by the destructor. A repeated call finds empty queues, logs nothing and detaches the
// pump again.
void LoopRunner::unbind() {
    size_t timerCount = 0;
    size_t immediateCount = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared under the same lock that empties the queues, so no post can slip in after the
        // clearing.
        bound_ = false;
        for (auto& t : timers_) {
            t.handle.cancel();
            ++timerCount;
        }
        for (auto& task : immediateTasks_) {
            if (task.hasHandle) {
                task.handle.cancel();
                ++immediateCount;
            }
        }
        timers_.clear();
        immediateTasks_.clear();
        // Zero stands for no thread: a later run() returns at once.
        boundThread_ = 0;
    }
    if (timerCount != 0 || immediateCount != 0) {
        ORVO_LOG_WARN(kTag) << "loop_unbind result=tasks_canceled timer_count=" << timerCount
                            << " immediate_count=" << immediateCount;
    }
    // Wakes a run() blocked on the pump's thread, which then returns.
    pump_->detach();
}

void LoopRunner::requestStop() {
    ORVO_LOG_WARN(kTag) << "unsupported: " << "loop_stop result=ignored reason=request_stop_not_supported";
}

bool LoopRunner::runsTasksOnCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boundThread_ != 0 && boundThread_ == static_cast<int>(utils::currentThreadId());
}

// The lock covers only the thread check. Holding it during the pump's run would deadlock with
// runReadyTasks(), which takes it too.
void LoopRunner::run() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (boundThread_ == 0 || boundThread_ != static_cast<int>(utils::currentThreadId())) return;
    }
    pump_->run();
}

}  // namespace

std::unique_ptr<ILoopRunner> createLoopRunner() { return std::make_unique<LoopRunner>(createMessagePump()); }

void ILoopRunner::runLoop() {
    // For any other ILoopRunner implementation this does nothing.
    if (auto* loop = dynamic_cast<LoopRunner*>(this)) loop->run();
}

bool ILoopRunner::postQuit(int runId, int& error) {
    if (auto* loop = dynamic_cast<LoopRunner*>(this)) return loop->postQuit(runId, error);
    // Runners of another type have no loop to quit, so the call fails with EINVAL.
    error = EINVAL;
    return false;
}

}  // namespace utils::thread_runtime
