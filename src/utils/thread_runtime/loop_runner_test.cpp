/*
 * Drives a real runner on the test's own thread: each test queues work, calls runLoop() and then
 * checks what ran and what the handles report. Nearly all runs end through a quit queued by a task
 * or by the test itself, and a run without one would block the test. One test ends its run by
 * unbinding from a second thread instead. Log lines are checked through captured stderr.
 */
#include "utils/thread_runtime/loop_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "utils/log/log.h"
#include "utils/log/log_test_util.h"
#include "utils/system/process_utils.h"

namespace {

using namespace std::chrono_literals;
using namespace utils::thread_runtime;
using ::testing::HasSubstr;

class LoopRunnerTest : public ::testing::Test {
protected:
    // Binding here makes the test thread the loop's thread, and self is the id that postQuit()
    // compares against.
    void SetUp() override {
        utils::detail::resetLoggingForTesting();
        loop = createLoopRunner();
        loop->bind();
        self = static_cast<int>(utils::currentThreadId());
    }
    void TearDown() override {
        // Destroying the loop unbinds it, which can log cancelled timers, so logging is reset
        // afterwards.
        loop.reset();
        utils::detail::resetLoggingForTesting();
    }
    // Posts a task that posts the quit. The quit is only a queued message, so the pass that runs
    // this task still finishes its other ready work before the loop ends.
    void quitFromTask() {
        loop->postTask([this] {
            int error = 0;
            EXPECT_TRUE(loop->postQuit(self, error));
        });
    }

    std::unique_ptr<ILoopRunner> loop;
    int self = 0;
    std::vector<std::string> order;
};

TEST_F(LoopRunnerTest, RunsImmediateTasksThenTimersUntilQuit) {
    EXPECT_TRUE(loop->runsTasksOnCurrentThread());
    int repeats = 0;
    TaskHandle repeating = loop->postRepeatingTask(
        [&] {
            // Quitting on the third run shows that all three happened; fewer would leave the loop
            // waiting.
            if (++repeats == 3) quitFromTask();
        },
        1ms, 3);
    loop->postDelayedTask([&] { order.push_back("timer"); }, 0ms);
    // Posted last but expected first, since immediate tasks go ahead of due timers.
    loop->postTask([&] { order.push_back("immediate"); });
    loop->runLoop();
    EXPECT_EQ(order, (std::vector<std::string>{"immediate", "timer"}));
    EXPECT_EQ(repeats, 3);
    // The count of 3 is used up, so the handle was marked done before the quit task ran.
    EXPECT_FALSE(repeating.isPending());
}

// A count of -1 repeats until cancelled; 0, any other negative count, a
// negative interval and an empty task are refused.
TEST_F(LoopRunnerTest, RepeatingTasksTakeAnEndlessCountAndRefuseBadArguments) {
    EXPECT_TRUE(loop->postRepeatingTask(nullptr, 1ms, 1).empty());
    EXPECT_TRUE(loop->postRepeatingTask([] {}, -1ms, 1).empty());
    EXPECT_TRUE(loop->postRepeatingTask([] {}, 1ms, 0).empty());
    EXPECT_TRUE(loop->postRepeatingTask([] {}, 1ms, -2).empty());
    int repeats = 0;
    TaskHandle endless;
    // The handle is declared before the post because the task captures it by reference and cancels
    // it from inside its own run.
    endless = loop->postRepeatingTask(
        [&] {
            if (++repeats == 5) {
                endless.cancel();
                quitFromTask();
            }
        },
        0ms, -1);
    ASSERT_FALSE(endless.empty());
    loop->runLoop();
    // Cancelling during the fifth run prevents the re-post, so there is no sixth.
    EXPECT_EQ(repeats, 5);
    EXPECT_FALSE(endless.isPending());
}

TEST_F(LoopRunnerTest, DueTimersRunInAppendOrder) {
    loop->postDelayedTask([&] { order.push_back("first-appended"); }, 10ms);
    loop->postDelayedTask([&] { order.push_back("earlier-due"); }, 0ms);
    // Both timers are due after 20 ms, so only their position in the queue can decide the order.
    std::this_thread::sleep_for(20ms);
    quitFromTask();
    // Supplies the quit for the second runLoop(); without it that call would not return.
    loop->postDelayedTask([this] { quitFromTask(); }, 1ms);
    loop->runLoop();  // the first quit ends this run before the timers
    loop->runLoop();
    EXPECT_EQ(order, (std::vector<std::string>{"first-appended", "earlier-due"}));
}

TEST_F(LoopRunnerTest, DelaysPastTheClocksRangeAreNeverDue) {
    // About three centuries: more than the steady clock can add to now.
    const auto pastTheClock = std::chrono::milliseconds(std::chrono::hours(24 * 365 * 300));
    // The largest possible delay, where adding it to the current time would overflow.
    const TaskHandle largest = loop->postDelayedTask([&] { order.push_back("largest"); }, std::chrono::milliseconds::max());
    const TaskHandle delayed = loop->postDelayedTask([&] { order.push_back("delayed"); }, pastTheClock);
    const TaskHandle repeating = loop->postRepeatingTask([&] { order.push_back("repeating"); }, pastTheClock, 2);
    // Due timers run in append order, so far ones that wrapped into the past
    // would run before this one.
    loop->postDelayedTask([this] { quitFromTask(); }, 1ms);
    // The 1 ms timer is the only one that comes due, and it ends the run. The other three remain
    // queued and pending until the fixture destroys the loop.
    loop->runLoop();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(largest.isPending());
    EXPECT_TRUE(delayed.isPending());
    EXPECT_TRUE(repeating.isPending());
}

// The pump's messages are work, quit, work. The first work message drains both tasks, because a
// pass empties the whole task queue, and then the quit ends the run.
TEST_F(LoopRunnerTest, QuitPostedBeforeRunEndsAfterEarlierWork) {
    loop->postTask([&] { order.push_back("work"); });
    int error = 0;
    ASSERT_TRUE(loop->postQuit(self, error));
    loop->postTask([&] { order.push_back("after-quit"); });
    loop->runLoop();
    // The single work message before the quit ran everything queued so far.
    EXPECT_EQ(order, (std::vector<std::string>{"work", "after-quit"}));
}

TEST_F(LoopRunnerTest, ThrowingTaskDoesNotEndTheLoop) {
    orvo_test::StderrCapture capture;
    loop->postTask([] { throw std::runtime_error("task failed"); });
    // An int is not a std::exception, so this reaches the catch-all handler and its separate log
    // line.
    loop->postTask([] { throw 42; });
    loop->postTask([&] { order.push_back("still running"); });
    loop->postDelayedTask([this] { quitFromTask(); }, 5ms);
    loop->runLoop();
    // The task behind the two throwing ones ran in spite of them.
    EXPECT_EQ(order, std::vector<std::string>{"still running"});
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("loop_task result=failed reason=exception [n=1]"));
    EXPECT_THAT(err, HasSubstr("loop_task result=failed reason=unknown_exception [n=1]"));
}

TEST_F(LoopRunnerTest, UnbindFromAnotherThreadEndsRunAndCancelsTimers) {
    orvo_test::StderrCapture capture;
    // An hour keeps the timer from firing, so only unbind() can settle its handle.
    TaskHandle timer = loop->postDelayedTask([] {}, 1h);
    std::thread other([this] {
        std::this_thread::sleep_for(10ms);
        loop->unbind();
    });
    // No quit is posted; the detach in unbind() is what makes this return.
    loop->runLoop();
    other.join();
    EXPECT_TRUE(timer.isCancelled());
    EXPECT_FALSE(timer.isPending());
    int error = 0;
    EXPECT_FALSE(loop->postQuit(self, error));
    // The id is valid but the pump has no owner thread any more, which gives ENXIO rather than
    // EINVAL.
    EXPECT_EQ(error, ENXIO);
    EXPECT_FALSE(loop->postTask([] {}));
    // Must stay directly below the rejected postTask(), since the log is expected to name that
    // call's line.
    const int line = __LINE__ - 1;
    EXPECT_TRUE(loop->postDelayedTask([] {}, 0ms).empty());
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("loop_unbind result=tasks_canceled timer_count=1 immediate_count=0"));
    EXPECT_THAT(err, ::testing::ContainsRegex("loop_task result=rejected reason=runner_stopped "
                                              "task=loop_runner_test.cpp:[^\n]*TestBody[^\n]*:" +
                                              std::to_string(line) + " \\[n=1\\]"));
    EXPECT_THAT(err, HasSubstr("loop_timer result=rejected reason=runner_stopped task=loop_runner_test.cpp:"));
}

TEST_F(LoopRunnerTest, PostQuitChecksTheRunIdAndRequestStopIsRefused) {
    orvo_test::StderrCapture capture;
    int error = 0;
    // Zero is rejected before the pump looks at its owner, so it gives EINVAL whether or not a
    // thread is bound.
    EXPECT_FALSE(loop->postQuit(0, error));
    EXPECT_EQ(error, EINVAL);
    error = 0;
    // A nonzero id that differs from the bound thread's is refused as well, and queues nothing.
    EXPECT_FALSE(loop->postQuit(self + 1, error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(loop->postQuit(self, error));
    loop->requestStop();
    loop->runLoop();  // takes the quit
    EXPECT_THAT(capture.finish(),
                HasSubstr("unsupported: loop_stop result=ignored reason=request_stop_not_supported"));
}

TEST_F(LoopRunnerTest, CancelledTimerIsDroppedAndRunLoopIgnoresOtherThreads) {
    bool ran = false;
    TaskHandle handle = loop->postDelayedTask([&] { ran = true; }, 0ms);
    // Cancelled while still queued: the first pass finds the timer due, sees the cancellation and
    // drops it without running it.
    handle.cancel();
    // The join would hang if runLoop() blocked on a foreign thread.
    std::thread([this] { loop->runLoop(); }).join();  // not the bound thread: returns at once
    // Due later than the cancelled timer, so that one had its chance to run before the quit.
    loop->postDelayedTask([this] { quitFromTask(); }, 2ms);
    loop->runLoop();
    EXPECT_FALSE(ran);
}

}  // namespace
