#pragma once

// A main runner for tests: tasks queue until the test runs them on its own
// thread, and posts can be refused. Binding does nothing and a quit request
// is refused, as for any runner that is not a real loop. Delayed and
// repeating posts are refused unless the test asks to keep delayed ones.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/thread_runtime/task_runner.h"

namespace platform::testing {

class TestMainRunner final : public utils::thread_runtime::ILoopRunner {
public:
    void bind() override {}
    void unbind() override {}

    bool postTask(utils::thread_runtime::Task task, std::source_location) override {
        std::lock_guard lock(mutex_);
        if (refuse_) return false;
        tasks_.push_back(std::move(task));
        return true;
    }
    utils::thread_runtime::TaskHandle postDelayedTask(utils::thread_runtime::Task task,
                                                      std::chrono::milliseconds delay, std::source_location) override {
        std::lock_guard lock(mutex_);
        if (refuse_ || !keepDelayed_) return {};
        delayed_.push_back({std::move(task), delay});
        return utils::thread_runtime::TaskHandle::makePending();
    }
    utils::thread_runtime::TaskHandle postRepeatingTask(utils::thread_runtime::Task, std::chrono::milliseconds, int,
                                                        std::source_location) override {
        return {};
    }
    bool runsTasksOnCurrentThread() const override { return true; }
    void setMode(int) override {}
    void requestStop() override {}

    void refuse(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
    }
    void keepDelayed(bool keep) {
        std::lock_guard lock(mutex_);
        keepDelayed_ = keep;
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Runs every queued task (and those they post) on the calling thread.
    void runAll() {
        for (;;) {
            utils::thread_runtime::Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    // Runs the queued tasks, then each kept delayed task in posting order as
    // if its time had come, until nothing is left; returns the delays waited.
    std::vector<std::chrono::milliseconds> runWithDelays() {
        std::vector<std::chrono::milliseconds> waited;
        for (;;) {
            runAll();
            Delayed next;
            {
                std::lock_guard lock(mutex_);
                if (delayed_.empty()) return waited;
                next = std::move(delayed_.front());
                delayed_.pop_front();
            }
            waited.push_back(next.delay);
            next.task();
        }
    }
    // Runs tasks until `done` holds or the deadline passes.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            runAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    struct Delayed {
        utils::thread_runtime::Task task;
        std::chrono::milliseconds delay{0};
    };

    std::mutex mutex_;
    std::deque<utils::thread_runtime::Task> tasks_;
    std::deque<Delayed> delayed_;
    bool refuse_ = false;
    bool keepDelayed_ = false;
};

}  // namespace platform::testing
