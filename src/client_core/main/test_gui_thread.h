#pragma once

// For tests: a GUI thread of their own. A thread bound to a loop runner
// stands in for the toolkit's event loop, behind a UI delegate that posts to
// it, so the client core runs without widgets.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "client_core/main/ui_delegate.h"
#include "utils/thread_runtime/loop_runner.h"

namespace client_core::testing {

class TestGuiThread : public IUiDelegate {
public:
    TestGuiThread() {
        std::promise<void> bound;
        thread_ = std::thread([this, &bound] {
            loop_ = utils::thread_runtime::createLoopRunner();
            loop_->bind();
            threadId_ = static_cast<int>(::syscall(SYS_gettid));
            bound.set_value();
            loop_->runLoop();
            loop_->unbind();
        });
        bound.get_future().wait();
    }
    ~TestGuiThread() override {
        int error = 0;
        loop_->postQuit(threadId_, error);
        thread_.join();
    }

    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override {
        if (delayMs == 0) {
            loop_->postTask(std::move(task));
        } else {
            loop_->postDelayedTask(std::move(task), std::chrono::milliseconds(delayMs));
        }
    }
    std::string uiText(int kind) override {
        if (!loop_->runsTasksOnCurrentThread() || kind < 0 || kind >= kUiTextKindCount) return {};
        return "text " + std::to_string(kind);
    }
    int screenCount() override { return 1; }
    std::string systemTimeZoneId() override { return "UTC"; }
    void showAutoSaveProgress(std::shared_ptr<clipboard::AutoSaveProgress>) override {}

    // Runs `task` on the GUI thread and waits for it.
    template <typename F>
    auto run(F task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto future = packaged.get_future();
        if (loop_->runsTasksOnCurrentThread()) {
            packaged();
        } else {
            auto shared = std::make_shared<decltype(packaged)>(std::move(packaged));
            loop_->postTask([shared] { (*shared)(); });
        }
        return future.get();
    }

    bool onGuiThread() const { return loop_->runsTasksOnCurrentThread(); }

private:
    std::unique_ptr<utils::thread_runtime::ILoopRunner> loop_;
    std::thread thread_;
    int threadId_ = 0;
};

// Polls `condition` until it holds or `timeout` passes.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace client_core::testing
