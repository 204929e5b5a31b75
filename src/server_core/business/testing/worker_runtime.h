#pragma once

// Test-only: a server runtime whose main loop the test pumps on its own
// thread (TestMainRunner) and whose io and control runners are real threads,
// for modules that post their slow work off the main loop.

#include <future>
#include <memory>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/foundation/i_runtime_context.h"
#include "utils/thread_runtime/thread_runner.h"

namespace host::business::testing {

class WorkerRuntime final : public foundation::IRuntimeContext {
public:
    WorkerRuntime() {
        io->start();
        control->start();
    }
    ~WorkerRuntime() override {
        for (auto* runner : {io.get(), control.get()}) {
            runner->requestStop();
            runner->join();
        }
    }
    utils::thread_runtime::ILoopRunner* mainLoop() override { return &main; }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return control.get(); }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return io.get(); }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return nullptr; }
    bool isStopped() const override { return false; }
    utils::Signal<>& startedSignal() override { return started; }
    utils::Signal<>& stoppingSignal() override { return stopping; }

    // Waits until `runner` has run everything posted to it before.
    static void settle(utils::thread_runtime::IThreadRunner& runner) {
        std::promise<void> done;
        runner.postTask([&] { done.set_value(); });
        done.get_future().wait();
    }

    platform::testing::TestMainRunner main;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> io = utils::thread_runtime::createThreadRunner("io thread");
    std::unique_ptr<utils::thread_runtime::IThreadRunner> control =
        utils::thread_runtime::createThreadRunner("control thread");
    utils::Signal<> started;
    utils::Signal<> stopping;
};

}  // namespace host::business::testing
