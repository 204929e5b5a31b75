#pragma once

// A runner bound to a thread that already exists (typically main): that
// thread calls bind(), then runLoop() until some thread calls postQuit()
// with the bound thread's kernel id, and finally unbind().
//
// Order: immediate tasks first, in posting order; then the first due timer
// in the order timers were appended (a repeating timer goes to the end
// after each run). A task that throws is caught and logged and the loop
// goes on. requestStop() is refused: a loop ends through postQuit or unbind.
// Work left at unbind is cancelled (handles report isCancelled).
//
// Threading: posts, postQuit, unbind and runsTasksOnCurrentThread may be
// called from any thread; runLoop only on the bound thread.

#include <memory>

#include "utils/thread_runtime/task_runner.h"

namespace utils::thread_runtime {

std::unique_ptr<ILoopRunner> createLoopRunner();

}  // namespace utils::thread_runtime
