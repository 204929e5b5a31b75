#include "utils/thread_runtime/task_runner.h"

#include <gtest/gtest.h>

namespace {

using utils::thread_runtime::TaskHandle;

// An empty handle answers "not pending, not cancelled" and ignores cancel and
// done; the copies of a pending one share its state, and reset drops only
// the one copy.
TEST(TaskHandleTest, EmptyPendingCancelledAndDone) {
    TaskHandle none;
    none.cancel();
    none.markDone();
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.isPending());
    EXPECT_FALSE(none.isCancelled());

    TaskHandle handle = TaskHandle::makePending();
    TaskHandle copy = handle;
    EXPECT_TRUE(copy.isPending());
    EXPECT_FALSE(copy.isCancelled());
    handle.markDone();
    EXPECT_FALSE(copy.isPending());
    EXPECT_FALSE(copy.isCancelled()) << "done is not cancelled";

    handle = TaskHandle::makePending();
    copy = handle;
    copy.reset();
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(handle.isPending());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_FALSE(handle.isPending());
}

}  // namespace
