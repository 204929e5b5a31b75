/*
 * Implements a handle whose copies share two atomic flags; a null check makes calls on an empty
 * handle harmless.
 */
#include "utils/thread_runtime/task_runner.h"

namespace utils::thread_runtime {

TaskHandle TaskHandle::makePending() {
    TaskHandle handle;
    handle.state_ = std::make_shared<detail::TaskState>();
    return handle;
}

bool TaskHandle::isPending() const { return state_ && state_->pending.load(); }

bool TaskHandle::isCancelled() const { return state_ && state_->cancelled.load(); }

void TaskHandle::cancel() {
    if (!state_) return;
    // Stored before pending is cleared, so whoever sees pending turned off by this call also sees
    // cancelled set.
    state_->cancelled.store(true);
    state_->pending.store(false);
}

void TaskHandle::reset() { state_.reset(); }

void TaskHandle::markDone() {
    if (state_) state_->pending.store(false);
}

}  // namespace utils::thread_runtime
