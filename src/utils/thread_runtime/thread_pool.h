#pragma once

// The process-wide pool of worker threads for short background jobs.
//
// The pool keeps between minThreads and maxThreads workers: a submission
// adds a worker only when none is idle, and workers above minThreads retire
// after idleTimeoutSeconds without work. Tasks start in queue order. A task
// that throws is caught and logged. After stop() the pool refuses all work
// for ever.
//
// Threading: every operation may be called from any thread, except that
// stop() and waitForIdle() must not be called from a task of the same pool
// (they would wait for themselves).

#include <cstdint>
#include <functional>
#include <memory>

namespace utils {

class ThreadPool {
public:
    struct Options {
        int32_t minThreads = 2;
        int32_t maxThreads = 16;
        int64_t idleTimeoutSeconds = 60;  // 0: workers never retire
        uint64_t maxQueuedTasks = 0;      // 0: unbounded
    };

    // The shared pool, made with the default options on first use and
    // stopped at process exit.
    static ThreadPool& instance();

    ThreadPool();
    explicit ThreadPool(Options options);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the task; false when stopped or when a bounded queue is full.
    bool post(std::function<void()> task);
    // Accepts the task only when it can start at once: nothing queued and a
    // worker idle or still creatable.
    bool postIfIdle(std::function<void()> task);
    // Refuses further work, drops queued tasks, waits for running ones and
    // joins every worker. A second call returns at once.
    void stop();
    // Blocks until the queue is empty and no task runs.
    void waitForIdle();
    // Moves maxThreads by `delta`; false when it would fall below minThreads.
    bool adjustMaxThreads(int32_t delta);

    int32_t maxThreadCount() const;
    int32_t threadCount() const;
    int32_t activeTaskCount() const;
    int32_t availableThreadCount() const;
    uint64_t queuedTaskCount() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace utils
