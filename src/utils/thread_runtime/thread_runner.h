#pragma once

// A named runner that owns one worker thread and runs every task posted to
// it on that thread, one at a time.
//
// Order: immediate tasks first, in posting order; then due timers, earliest
// due first, equal due times in posting (sequence) order.
// Lifecycle: created (posts refused) -> start -> running -> any stop request
// -> stopping (posts refused) -> worker ends -> join -> can start again.
// Tasks that throw are caught and logged; the worker goes on.
//
// Threading: every operation may be called from any thread. Do not destroy
// the runner from one of its own tasks; if it happens the worker is let go
// (as with detach) and an error line is written.

#include <memory>
#include <string>

#include "utils/thread_runtime/task_runner.h"

namespace utils::thread_runtime {

std::unique_ptr<IThreadRunner> createThreadRunner(std::string name);

}  // namespace utils::thread_runtime
