#pragma once

// For tests: tasks posted with a delay, run in time order on the test's
// thread as the test moves a fake clock on. Test fakes of interfaces with a
// `postMainThreadTask(task, delayMs)` hand their tasks to `post`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace client_core::testing {

class ManualTaskClock {
public:
    int64_t nowMs = 0;

    void post(std::function<void()> task, uint32_t delayMs) { tasks_.emplace(nowMs + delayMs, std::move(task)); }

    // Runs every task due within `ms` from now, in time order.
    void advance(int64_t ms) {
        const int64_t until = nowMs + ms;
        for (;;) {
            auto next = tasks_.begin();
            if (next == tasks_.end() || next->first > until) break;
            nowMs = next->first;
            auto task = std::move(next->second);
            tasks_.erase(next);
            task();
        }
        nowMs = until;
    }
    void runPending() { advance(0); }
    std::size_t pendingTasks() const { return tasks_.size(); }

private:
    std::multimap<int64_t, std::function<void()>> tasks_;
};

}  // namespace client_core::testing
