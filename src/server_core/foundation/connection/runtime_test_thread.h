#pragma once

// Test-only: a RuntimeContext whose main loop runs on a thread of its own,
// so a test can wait for events while the loop delivers them.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "server_core/foundation/runtime_context.h"
#include "utils/thread_runtime/loop_runner.h"

namespace host::testing {

class RuntimeThread {
public:
    RuntimeThread() {
        std::promise<void> started;
        thread_ = std::thread([this, &started] {
            tid_ = static_cast<int>(syscall(SYS_gettid));
            runtime_.start();
            started.set_value();
            runtime_.mainLoop()->runLoop();
            runtime_.stopRunners();
        });
        started.get_future().wait();
    }
    ~RuntimeThread() {
        int error = 0;
        runtime_.mainLoop()->postQuit(tid_, error);
        thread_.join();
        runtime_.mainLoop()->unbind();
    }
    foundation::RuntimeContext& runtime() { return runtime_; }
    std::thread::id mainThreadId() const { return thread_.get_id(); }

    // Runs `task` on the main loop and waits for it.
    template <typename F>
    auto call(F task) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        runtime_.mainLoop()->postTask([&packaged] { packaged(); });
        return result.get();
    }

    // Waits until what was posted to the main loop and to the dispatch
    // runner before this call has run. A fixture calls it once the engine is
    // finalised, before the objects those tasks reach go away.
    void drain() {
        call([] { return 0; });
        std::promise<void> done;
        runtime_.dispatchRunner()->postTask([&done] { done.set_value(); });
        done.get_future().wait();
    }

private:
    foundation::RuntimeContext runtime_{&utils::thread_runtime::createLoopRunner};
    std::atomic<int> tid_{0};
    std::thread thread_;
};

}  // namespace host::testing
