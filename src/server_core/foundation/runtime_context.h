#pragma once

// The one runtime of orvo_server: the main loop (bound to the thread that
// calls start) and the "dispatch", "control", "message", "io" and "file"
// worker threads. Also the process singleton lock.
//
// Threading: the constructor, start, stopRunners, shutdown and the
// destructor run on the main thread; stopRunners never on a worker, since
// it joins them. isStopped and the accessors may be called from any thread.

#include <atomic>
#include <functional>
#include <memory>

#include "server_core/foundation/i_runtime_context.h"

namespace platform {
class SingleInstanceLock;
}

namespace foundation {

class RuntimeContext final : public IRuntimeContext {
public:
    using LoopFactory = std::function<std::unique_ptr<utils::thread_runtime::ILoopRunner>()>;

    explicit RuntimeContext(const LoopFactory& loopFactory);
    ~RuntimeContext() override;

    utils::thread_runtime::ILoopRunner* mainLoop() override { return mainLoop_.get(); }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return dispatch_.get(); }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return control_.get(); }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return message_.get(); }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return io_.get(); }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return file_.get(); }
    bool isStopped() const override { return stopped_.load(); }
    utils::Signal<>& startedSignal() override { return started_; }
    utils::Signal<>& stoppingSignal() override { return stopping_; }

    // Binds the main loop to the calling thread, starts the workers and
    // emits the started signal before returning.
    void start();
    // Stops and joins the workers one by one; sets the stopped flag.
    void stopRunners();
    // Emits the stopping signal, unbinds the main loop (its queued work is
    // cancelled) and stops the process-wide thread pool.
    void shutdown();

private:
    std::unique_ptr<utils::thread_runtime::IThreadRunner> dispatch_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> control_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> message_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> io_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> file_;
    std::unique_ptr<utils::thread_runtime::ILoopRunner> mainLoop_;
    utils::Signal<> started_;
    utils::Signal<> stopping_;
    std::atomic<bool> stopped_{false};
};

// Takes the per-user lock "orvo_server". True when taken, false when
// another process holds it; throws std::system_error ("Server singleton
// lock could not be acquired") on any other failure.
bool acquireServerSingletonLock(platform::SingleInstanceLock& lock);

}  // namespace foundation
