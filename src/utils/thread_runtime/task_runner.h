#pragma once

// The interfaces through which every thread that accepts work from other
// threads is reached:
//   ITaskRunner   - post immediate, delayed and repeating tasks;
//   IThreadRunner - a runner that owns a named worker thread (thread_runner.h);
//   ILoopRunner   - a runner bound to a thread that already exists, which
//                   runs that thread's loop (loop_runner.h).
//
// Contract kept by both runner kinds:
// - An empty task, a negative delay or interval, and a repetition count of 0
//   or below -1 are refused without a log line (false / empty handle).
// - A runner accepts work only while open; a refused post writes the
//   runner's rejection line and returns false / an empty handle.
// - Immediate tasks run one at a time in acceptance order, and always
//   before any due delayed task.
// - No task runs under the runner's lock, so a task may post to its runner.
// - A repeating task first runs one interval after the post and is
//   rescheduled one interval after each run returns (fixed delay); count N
//   gives N runs, -1 runs until cancelled or stopped.
//
// Threading: every operation may be called from any thread, including from
// a task of the same runner. TaskHandle operations are lock-free.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

namespace utils::thread_runtime {

using Task = std::function<void()>;

namespace detail {
struct TaskState {
    std::atomic<bool> pending{true};
    std::atomic<bool> cancelled{false};
};
}  // namespace detail

// The shared state of one delayed or repeating task. Copies share the state;
// an empty handle means the post was refused.
class TaskHandle {
public:
    TaskHandle() = default;

    // Used by runners: a new state, pending and not cancelled.
    static TaskHandle makePending();

    // Still scheduled: not yet finished its last run, not cancelled, not discarded.
    bool isPending() const;
    bool isCancelled() const;
    // Cancels future runs; does not interrupt a run in progress.
    void cancel();
    // Drops this copy's reference; other copies are untouched.
    void reset();
    // Used by runners when a task has had its last run or was discarded.
    void markDone();

    bool empty() const { return state_ == nullptr; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

class ITaskRunner {
public:
    virtual ~ITaskRunner() = default;

    virtual bool postTask(Task task, std::source_location location = std::source_location::current()) = 0;
    virtual TaskHandle postDelayedTask(Task task, std::chrono::milliseconds delay,
                                       std::source_location location = std::source_location::current()) = 0;
    virtual TaskHandle postRepeatingTask(Task task, std::chrono::milliseconds interval, int count,
                                         std::source_location location = std::source_location::current()) = 0;
    virtual bool runsTasksOnCurrentThread() const = 0;
    // Stored only; no behaviour depends on it.
    virtual void setMode(int mode) = 0;
    virtual void requestStop() = 0;
};

class IThreadRunner : public ITaskRunner {
public:
    // Starts the worker thread; false when already started.
    virtual bool start() = 0;
    // Lets the queued immediate tasks run, then stops; waits at most
    // `timeout` (the largest value waits for ever). True when drained in time.
    virtual bool requestStopAfterDraining(std::chrono::milliseconds timeout) = 0;
    // The same without waiting; `onDrained` runs on the worker once it has
    // ended (at once on the caller's thread when the runner never started).
    virtual void requestStopAfterDrainingAsync(Task onDrained) = 0;
    // Lets the worker go on by itself; afterwards only destruction is allowed.
    virtual void detach() = 0;
    virtual void join() = 0;
    // Posting site of the task the worker is running now.
    virtual std::optional<std::source_location> currentTaskLocation() const = 0;
};

class ILoopRunner : public ITaskRunner {
public:
    // Binds the runner to the calling thread and opens it for tasks.
    virtual void bind() = 0;
    // Closes the runner, cancels its queued work and releases its pump.
    virtual void unbind() = 0;

    // On the bound thread: runs the loop until it is told to quit.
    void runLoop();
    // Tells the loop bound to the thread `runId` to quit; on failure sets
    // `error` to EINVAL or ENXIO and returns false.
    bool postQuit(int runId, int& error);
};

}  // namespace utils::thread_runtime
