#pragma once

// Test-only: a main loop whose delayed tasks wait on a clock the test moves.
// Immediate tasks go straight to the real loop; a delayed or repeating task
// is kept until `advance` carries the clock past its due time, then it is
// posted to the real loop. So a test sees a 10 s or 30 s retry without
// waiting for it.
//
// Threading: every operation may be called from any thread.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "utils/thread_runtime/task_runner.h"

namespace host::testing {

class ManualClockLoop final : public utils::thread_runtime::ILoopRunner {
public:
    explicit ManualClockLoop(utils::thread_runtime::ILoopRunner& real) : real_(real) {}

    void bind() override {}
    void unbind() override {}
    bool postTask(utils::thread_runtime::Task task, std::source_location location) override {
        return real_.postTask(std::move(task), location);
    }
    utils::thread_runtime::TaskHandle postDelayedTask(utils::thread_runtime::Task task, std::chrono::milliseconds delay,
                                                      std::source_location location) override {
        if (delay.count() == 0) return real_.postDelayedTask(std::move(task), delay, location);
        return keep(std::move(task), delay, delay, 1);
    }
    utils::thread_runtime::TaskHandle postRepeatingTask(utils::thread_runtime::Task task,
                                                        std::chrono::milliseconds interval, int count,
                                                        std::source_location) override {
        return keep(std::move(task), interval, interval, count);
    }
    bool runsTasksOnCurrentThread() const override { return real_.runsTasksOnCurrentThread(); }
    void setMode(int) override {}
    void requestStop() override {}

    // Moves the clock and posts every task that fell due, earliest first.
    void advance(std::chrono::milliseconds step) {
        std::vector<Waiting> due;
        {
            std::lock_guard lock(mutex_);
            now_ += step;
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->handle.isCancelled() || it->dueAt > now_) {
                    it = it->handle.isCancelled() ? waiting_.erase(it) : it + 1;
                    continue;
                }
                due.push_back(*it);
                if (it->remaining != -1 && --it->remaining == 0) {
                    it = waiting_.erase(it);
                } else {
                    it->dueAt += it->interval;
                    ++it;
                }
            }
        }
        std::stable_sort(due.begin(), due.end(), [](const Waiting& a, const Waiting& b) { return a.dueAt < b.dueAt; });
        for (Waiting& waiting : due) {
            real_.postTask([waiting] {
                if (waiting.handle.isCancelled()) return;
                waiting.task();
                if (waiting.remaining == 1) {
                    utils::thread_runtime::TaskHandle handle = waiting.handle;
                    handle.markDone();
                }
            });
        }
    }
    // The delays, from now, of the tasks still waiting.
    std::vector<std::chrono::milliseconds> waitingDelays() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> delays;
        for (const Waiting& waiting : waiting_) {
            if (!waiting.handle.isCancelled()) delays.push_back(waiting.dueAt - now_);
        }
        return delays;
    }

private:
    struct Waiting {
        utils::thread_runtime::Task task;
        std::chrono::milliseconds dueAt;
        std::chrono::milliseconds interval;
        int remaining;  // runs left; -1 for ever
        utils::thread_runtime::TaskHandle handle;
    };

    utils::thread_runtime::TaskHandle keep(utils::thread_runtime::Task task, std::chrono::milliseconds delay,
                                           std::chrono::milliseconds interval, int count) {
        if (!task || delay.count() < 0 || count == 0 || count < -1) return {};
        utils::thread_runtime::TaskHandle handle = utils::thread_runtime::TaskHandle::makePending();
        std::lock_guard lock(mutex_);
        waiting_.push_back(Waiting{std::move(task), now_ + delay, interval, count, handle});
        return handle;
    }

    utils::thread_runtime::ILoopRunner& real_;
    std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::vector<Waiting> waiting_;
};

}  // namespace host::testing
