#pragma once

// The process runtime of orvo_server as modules and services see it: the
// main loop, on which all session state lives, five named worker runners,
// a stopped flag and the started and stopping signals.
//
// Threading: every accessor may be called from any thread; the returned
// runners stay valid for the life of the context. Both signals are emitted
// on the main thread.

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"

namespace foundation {

class IRuntimeContext {
public:
    virtual ~IRuntimeContext() = default;

    virtual utils::thread_runtime::ILoopRunner* mainLoop() = 0;
    virtual utils::thread_runtime::IThreadRunner* dispatchRunner() = 0;
    virtual utils::thread_runtime::IThreadRunner* controlRunner() = 0;
    virtual utils::thread_runtime::IThreadRunner* messageRunner() = 0;
    virtual utils::thread_runtime::IThreadRunner* ioRunner() = 0;
    virtual utils::thread_runtime::IThreadRunner* fileRunner() = 0;
    virtual bool isStopped() const = 0;
    virtual utils::Signal<>& startedSignal() = 0;
    virtual utils::Signal<>& stoppingSignal() = 0;
};

}  // namespace foundation
