/*
 * Drives a runner purely through the interface that createThreadRunner returns, and checks which
 * posts it takes, the order tasks run in, how stops and drains end, and what lands in the log.
 * Timing is steered with promises, latches and timers: a gate task holds the worker while more
 * work is queued behind it, and a later task or a join tells the test thread how far the worker
 * has come. Plain variables shared with tasks are read only after such a signal or join. Log
 * checks collect stderr around the scenario and search it for fixed fragments.
 */
#include "utils/thread_runtime/thread_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "utils/log/log.h"
#include "tests/support/thread_starved_child.h"
#include "utils/log/log_test_util.h"

namespace {

using namespace std::chrono_literals;
using utils::thread_runtime::createThreadRunner;
using utils::thread_runtime::IThreadRunner;
using utils::thread_runtime::TaskHandle;
using ::testing::HasSubstr;

// Used both as a drain timeout and as a delay. It is also the extreme range case, because turning
// this count into nanoseconds cannot fit the same integer width.
constexpr auto kForever = std::chrono::milliseconds::max();

// Resets logging on both sides of a test, because expectations such as [n=1] and [n=100] depend on
// counts that start afresh.
class ThreadRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { utils::detail::resetLoggingForTesting(); }
    void TearDown() override { utils::detail::resetLoggingForTesting(); }
};

// Records events from the worker in order.
struct Journal {
    // Guards `events`, which the worker appends to while the test thread may read. Tasks capture
    // the journal by reference, so it has to outlive the last task that uses it.
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    // Returns a copy made under the lock and leaves the events in place, so a second call would
    // see them again.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

TEST_F(ThreadRunnerTest, RunnerThatNeverStartedRefusesEverything) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("idle runner");
    EXPECT_FALSE(runner->postTask([] {}));
    EXPECT_TRUE(runner->postDelayedTask([] {}, 0ms).empty());
    // A plain bool is enough: the callback is expected to run on the calling thread before the
    // call returns.
    bool called = false;
    const auto caller = std::this_thread::get_id();
    runner->requestStopAfterDrainingAsync([&] { called = std::this_thread::get_id() == caller; });
    EXPECT_TRUE(called);
    // With no worker there is nothing to wait for, so even an endless timeout comes back at once
    // with false, and is logged as a timeout.
    EXPECT_FALSE(runner->requestStopAfterDraining(kForever));
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("thread_task result=rejected reason=runner_stopped runner=idle runner [n=1]"));
    EXPECT_THAT(err, HasSubstr("thread_timer result=rejected reason=runner_stopped runner=idle runner [n=1]"));
    EXPECT_THAT(err, HasSubstr("thread_drain result=timeout runner=idle runner timeout_ms="));
}

TEST_F(ThreadRunnerTest, ArgumentChecksRefuseWithoutRunning) {
    auto runner = createThreadRunner("args");
    ASSERT_TRUE(runner->start());
    EXPECT_FALSE(runner->postTask(nullptr));
    EXPECT_TRUE(runner->postDelayedTask([] {}, -1ms).empty());
    EXPECT_FALSE(runner->postDelayedTask([] {}, 0ms).empty()) << "no delay is a delay";
    // Repeat counts of 0 and -2 are refused, while -1 is a valid count:
    // StopDiscardsQueuedWorkAndCountsIt posts one and sees it among the discarded timers.
    EXPECT_TRUE(runner->postRepeatingTask([] {}, 1ms, 0).empty());
    EXPECT_TRUE(runner->postRepeatingTask([] {}, 1ms, -2).empty());
    EXPECT_TRUE(runner->postRepeatingTask([] {}, -1ms, 1).empty());
    // A second start on a running runner is refused and leaves the first worker in place.
    EXPECT_FALSE(runner->start());
}

TEST_F(ThreadRunnerTest, ImmediateTasksRunBeforeDueTimersAndTimersByDueTime) {
    // Declared before the runner, so it is destroyed after it and the tasks' references stay
    // valid.
    Journal journal;
    auto runner = createThreadRunner("order");
    ASSERT_TRUE(runner->start());
    std::promise<void> release;
    auto gate = release.get_future().share();
    // Keeps the worker busy until all three tasks are queued. Otherwise each could run as it
    // arrived, and the order would prove nothing.
    runner->postTask([gate] { gate.wait(); });
    // The later timer is posted first, so posting order and due order differ. Running timers in
    // posting order would give timer20 before timer0.
    auto late = runner->postDelayedTask([&] { journal.add("timer20"); }, 20ms);
    auto early = runner->postDelayedTask([&] { journal.add("timer0"); }, 0ms);
    runner->postTask([&] { journal.add("immediate"); });
    std::this_thread::sleep_for(30ms);  // both timers are due before the gate opens
    release.set_value();
    std::promise<void> done;
    // Marks the end. It is posted some 30ms after the others and due 25ms later, at about 55ms, so
    // both earlier timers (due near 0 and 20ms) go first.
    runner->postDelayedTask([&] { done.set_value(); }, 25ms);
    done.get_future().wait();
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"immediate", "timer0", "timer20"}));
    EXPECT_FALSE(early.isPending());
    EXPECT_FALSE(late.isPending());
}

TEST_F(ThreadRunnerTest, RepeatingTaskYieldsToImmediateTasksAndCounts) {
    Journal journal;
    auto runner = createThreadRunner("repeat");
    ASSERT_TRUE(runner->start());
    std::promise<void> done;
    // The first run waits until the handle was looked at: with no interval
    // the three runs could otherwise all be over before that.
    std::promise<void> handleChecked;
    std::shared_future<void> checked = handleChecked.get_future().share();
    // Touched only by the repeating task on the worker, so it needs no lock.
    int runs = 0;
    IThreadRunner* raw = runner.get();
    TaskHandle handle = runner->postRepeatingTask(
        [&] {
            checked.wait();
            ++runs;
            journal.add("repeat");
            // Runs 1 and 2 each post an immediate task. With a 0ms interval the next run is due
            // right away, yet the immediate one must go first. Run 3 posts the end signal instead,
            // which can only run once run 3 is over.
            if (runs == 3) {
                raw->postTask([&] { done.set_value(); });
            } else {
                raw->postTask([&] { journal.add("immediate"); });
            }
        },
        0ms, 3);
    EXPECT_TRUE(handle.isPending());
    handleChecked.set_value();
    done.get_future().wait();
    EXPECT_TRUE(runner->requestStopAfterDraining(kForever));
    runner->join();
    EXPECT_EQ(journal.take(),
              (std::vector<std::string>{"repeat", "immediate", "repeat", "immediate", "repeat"}));
    // A timer that used up its count is neither pending nor cancelled; only cancel() sets the
    // latter.
    EXPECT_FALSE(handle.isPending());
    EXPECT_FALSE(handle.isCancelled());
}

TEST_F(ThreadRunnerTest, CancelledTimerIsDroppedAndHandleCopiesAgree) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("cancel");
    ASSERT_TRUE(runner->start());
    bool ran = false;
    TaskHandle handle = runner->postDelayedTask([&] { ran = true; }, 5ms);
    TaskHandle copy = handle;
    TaskHandle other = handle;
    // Handles share one timer. Resetting one empties that handle alone and does not cancel the
    // timer, so `copy` still sees it pending.
    other.reset();
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(copy.isPending());
    handle.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(copy.isPending());
    std::promise<void> done;
    // Due well after the cancelled timer's 5ms, so when it fires the cancelled one has had its
    // turn and been dropped.
    runner->postDelayedTask([&] { done.set_value(); }, 20ms);
    done.get_future().wait();
    runner->requestStop();
    runner->join();
    EXPECT_FALSE(ran);
    EXPECT_THAT(capture.finish(), HasSubstr("thread_timer result=canceled runner=cancel [n=1]"));

    TaskHandle empty;
    // An empty handle has no timer behind it: cancel() does nothing, and the handle does not
    // report itself cancelled.
    empty.cancel();
    EXPECT_FALSE(empty.isCancelled());
    EXPECT_FALSE(empty.isPending());
}

TEST_F(ThreadRunnerTest, ThrowingTasksAreLoggedEveryHundredAndWorkGoesOn) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("throwing");
    ASSERT_TRUE(runner->start());
    // Of these 150 failures the 1st and the 100th are logged and the 2nd is not, as the checks
    // below show.
    for (int i = 0; i < 150; ++i) runner->postTask([] { throw std::runtime_error("boom"); });
    // Not a std::exception, so it is counted under its own reason and starts again at [n=1].
    runner->postTask([] { throw 7; });
    bool after = false;
    runner->postTask([&] { after = true; });
    EXPECT_TRUE(runner->requestStopAfterDraining(kForever));
    runner->join();
    EXPECT_TRUE(after);
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("thread_task result=failed reason=exception [n=1]"));
    EXPECT_THAT(err, HasSubstr("thread_task result=failed reason=exception [n=100]"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("[n=2]")));
    EXPECT_THAT(err, HasSubstr("thread_task result=failed reason=unknown_exception [n=1]"));
    // The exception's own text stays out of the log.
    EXPECT_THAT(err, ::testing::Not(HasSubstr("boom")));
}

TEST_F(ThreadRunnerTest, StopDiscardsQueuedWorkAndCountsIt) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("stopper");
    ASSERT_TRUE(runner->start());
    std::latch started(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    bool firstFinished = false;
    runner->postTask([&, gate] {
        started.count_down();
        gate.wait();
        firstFinished = true;
    });
    // Waits until the worker is inside the first task. If that task were still queued, the stop
    // would discard it too and the immediate count would be 11, not 10.
    started.wait();
    int ran = 0;
    for (int i = 0; i < 10; ++i) runner->postTask([&] { ++ran; });
    TaskHandle t1 = runner->postDelayedTask([&] { ++ran; }, 0ms);
    TaskHandle t2 = runner->postRepeatingTask([&] { ++ran; }, 1ms, -1);
    // The stop does not interrupt the running task, which still finishes, but everything behind it
    // is dropped: 10 immediate tasks and 2 timers, even the timer already due at 0ms.
    runner->requestStop();
    EXPECT_FALSE(runner->postTask([] {}));
    release.set_value();
    runner->join();
    EXPECT_TRUE(firstFinished);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(t1.isPending());
    EXPECT_FALSE(t2.isPending());
    // Discarded by a stop is not the same as cancelled: the handle is merely no longer pending.
    EXPECT_FALSE(t2.isCancelled());
    EXPECT_THAT(capture.finish(),
                HasSubstr("thread_stop result=tasks_discarded runner=stopper timer_count=2 immediate_count=10"));
}

TEST_F(ThreadRunnerTest, DrainWithShortTimeoutGivesUpAndStops) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("slow");
    ASSERT_TRUE(runner->start());
    std::promise<void> release;
    auto gate = release.get_future().share();
    runner->postTask([gate] { gate.wait(); });
    // The gate stays shut throughout, so the queue cannot empty within 20ms. Giving up does not
    // reopen the runner, hence the refused post that follows.
    EXPECT_FALSE(runner->requestStopAfterDraining(20ms));
    EXPECT_FALSE(runner->postTask([] {}));
    // Must come before the join, which waits for the gated task to finish.
    release.set_value();
    runner->join();
    EXPECT_THAT(capture.finish(), HasSubstr("thread_drain result=timeout runner=slow timeout_ms=20"));
}

// About three centuries: more milliseconds than the steady clock's
// nanosecond count can add to now.
constexpr auto kPastTheClock = std::chrono::milliseconds(std::chrono::hours(24 * 365 * 300));

TEST_F(ThreadRunnerTest, DelaysPastTheClocksRangeAreNeverDue) {
    auto runner = createThreadRunner("far");
    ASSERT_TRUE(runner->start());
    // Atomic because the test reads it while the worker is still running.
    std::atomic<int> farRuns{0};
    const TaskHandle largest = runner->postDelayedTask([&] { ++farRuns; }, kForever);
    // 300 years of 365 days are about 9.46e12 ms, which fits easily, but about 9.46e18 ns, above
    // the 9.22e18 limit of a signed 64-bit count. The overflow would therefore arise in the
    // conversion.
    const TaskHandle delayed = runner->postDelayedTask([&] { ++farRuns; }, kPastTheClock);
    const TaskHandle repeating = runner->postRepeatingTask([&] { ++farRuns; }, kPastTheClock, 2);
    // Timers run by due time, so a far one that wrapped into the past would
    // run before this one.
    std::promise<void> near;
    runner->postDelayedTask([&] { near.set_value(); }, 1ms);
    near.get_future().wait();
    EXPECT_EQ(farRuns.load(), 0);
    EXPECT_TRUE(largest.isPending());
    EXPECT_TRUE(delayed.isPending());
    EXPECT_TRUE(repeating.isPending());
}

TEST_F(ThreadRunnerTest, ADrainTimeoutPastTheClocksRangeWaitsForTheQueue) {
    auto runner = createThreadRunner("patient");
    ASSERT_TRUE(runner->start());
    std::promise<void> release;
    auto gate = release.get_future().share();
    runner->postTask([gate] { gate.wait(); });
    // Runs on another thread because the drain blocks, and this thread has to open the gate.
    auto drained = std::async(std::launch::async, [&] { return runner->requestStopAfterDraining(kPastTheClock); });
    // The drain cannot end before the gate opens; one that gave up at once
    // shows here.
    EXPECT_EQ(drained.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(drained.get());
    runner->join();
}

TEST_F(ThreadRunnerTest, AsyncDrainCallsCallbacksOnWorkerAfterQueue) {
    orvo_test::StderrCapture capture;
    auto runner = createThreadRunner("async drain");
    ASSERT_TRUE(runner->start());
    Journal journal;
    runner->postTask([&] { journal.add("task"); });
    std::promise<bool> onWorker;
    IThreadRunner* raw = runner.get();
    runner->requestStopAfterDrainingAsync([&] {
        journal.add("drained");
        onWorker.set_value(!raw->runsTasksOnCurrentThread());  // the worker has ended its loop
    });
    // An empty callback ends as a logged failure and does not bring the worker down. It is the
    // source of the exception line expected below, as nothing else here throws.
    runner->requestStopAfterDrainingAsync(nullptr);
    EXPECT_TRUE(onWorker.get_future().get());
    runner->join();
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"task", "drained"}));
    EXPECT_THAT(capture.finish(), HasSubstr("thread_task result=failed reason=exception"));
}

TEST_F(ThreadRunnerTest, RestartsAfterJoinAndReportsCurrentTask) {
    auto runner = createThreadRunner("restart");
    ASSERT_TRUE(runner->start());
    EXPECT_FALSE(runner->runsTasksOnCurrentThread());
    EXPECT_FALSE(runner->currentTaskLocation().has_value());
    runner->requestStop();
    runner->join();
    // The join is what makes the second start possible; a stop request alone only begins the
    // shutdown.
    ASSERT_TRUE(runner->start());
    std::promise<std::pair<bool, int>> seen;
    IThreadRunner* raw = runner.get();
    // Must stay directly above the postTask line, with nothing inserted between them, since the
    // expected location is that of the post call itself.
    const int line = __LINE__ + 1;
    runner->postTask([&] { seen.set_value({raw->runsTasksOnCurrentThread(), int(raw->currentTaskLocation()->line())}); });
    const auto [onRunner, postedLine] = seen.get_future().get();
    EXPECT_TRUE(onRunner);
    EXPECT_EQ(postedLine, line);
}

TEST_F(ThreadRunnerTest, DestroyingFromOwnTaskDoesNotCrash) {
    orvo_test::StderrCapture capture;
    std::shared_ptr<IThreadRunner> runner = createThreadRunner("self destroy");
    ASSERT_TRUE(runner->start());
    std::promise<void> done;
    auto* holder = new std::shared_ptr<IThreadRunner>(runner);
    // Leaves the heap-held pointer as the sole owner, so deleting it inside the task destroys the
    // runner on its own worker.
    runner.reset();
    (*holder)->postTask([holder, &done] {
        delete holder;  // last reference dropped on the worker itself
        done.set_value();
    });
    done.get_future().wait();  // set after the runner's destruction has logged
    EXPECT_THAT(capture.finish(), HasSubstr("thread_destroy result=detached reason=destroyed_on_own_thread"));
}

// Asked on its own worker, the drain cannot wait for itself: it answers at
// once that it did not drain, and the runner takes no task after it.
TEST_F(ThreadRunnerTest, DrainAskedOnTheWorkerStopsWithoutWaiting) {
    auto runner = createThreadRunner("self drain");
    ASSERT_TRUE(runner->start());
    std::promise<std::pair<bool, bool>> answer;
    ASSERT_TRUE(runner->postTask([&] {
        // Waiting here would never end, because the queue cannot drain while this very task is
        // running.
        const bool drained = runner->requestStopAfterDraining(kForever);
        const bool postedAfter = runner->postTask([] {});
        answer.set_value({drained, postedAfter});
    }));
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const auto [drained, postedAfter] = future.get();
    EXPECT_FALSE(drained);
    EXPECT_FALSE(postedAfter);
    runner->join();
    // Joining does not reopen the runner; posts stay refused until another start.
    EXPECT_FALSE(runner->postTask([] {}));
}

TEST_F(ThreadRunnerTest, DrainCallbackMayDestroyTheRunner) {
    orvo_test::StderrCapture capture;
    // Ownership is released to a raw pointer because the drain callback does the deleting.
    auto* runner = createThreadRunner("drained").release();
    ASSERT_TRUE(runner->start());
    std::promise<void> done;
    runner->postTask([] {});
    runner->requestStopAfterDrainingAsync([runner, &done] {
        runner->join();  // returns at once on the worker
        delete runner;
        done.set_value();
    });
    done.get_future().wait();  // set after the runner's destruction
    // Unlike destruction from a task, this leaves no detach line: the callback runs after the
    // worker's loop has ended.
    EXPECT_THAT(capture.finish(), ::testing::Not(HasSubstr("thread_destroy")));
}

// Posters race the worker going to sleep: each post either finds it awake
// (and needs no wake-up) or asleep (and must wake it). Every poster waits
// for its task before posting the next, so a lost wake-up leaves a poster
// waiting in vain.
TEST_F(ThreadRunnerTest, PostsFromManyThreadsAllRunWhetherTheWorkerSleepsOrNot) {
    auto runner = createThreadRunner("many posters");
    ASSERT_TRUE(runner->start());
    constexpr int kPosters = 4;
    constexpr int kRounds = 500;
    std::atomic<int> stranded{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            // One stranded task ends the rounds of every poster, so a failure does not cost a 10s
            // wait per remaining round.
            for (int i = 0; i < kRounds && stranded == 0; ++i) {
                // Shared with the task, so the promise survives even if the poster gives up
                // waiting and the task runs later.
                auto ran = std::make_shared<std::promise<void>>();
                std::future<void> done = ran->get_future();
                runner->postTask([ran] { ran->set_value(); });
                if (done.wait_for(10s) != std::future_status::ready) ++stranded;
            }
        });
    }
    // The posters use this test's locals by reference, so they must end before it returns.
    for (std::thread& poster : posters) poster.join();
    EXPECT_EQ(stranded.load(), 0);
}

// Out of threads, a start fails and the runner stays closed: nothing throws
// out of start, posts are refused, and a later start may try again.
TEST_F(ThreadRunnerTest, AStartWithoutAThreadFailsAndLeavesTheRunnerClosed) {
    const std::optional<int> status = orvo_test::runWithoutNewThreads([] {
        auto runner = createThreadRunner("starved");
        // Collects failures as bits so one exit status tells them apart: 6, for example, is 2 + 4,
        // a post accepted and a second start that succeeded.
        int wrong = 0;
        if (runner->start()) wrong |= 1;
        if (runner->postTask([] {})) wrong |= 2;
        if (runner->start()) wrong |= 4;
        return wrong;
    });
    // No status means the thread-starved setup was not available here, which is a skip and not a
    // failure.
    if (!status) GTEST_SKIP() << "needs root and a second user";
    EXPECT_EQ(*status, 0) << "bits: 1 first start, 2 post accepted, 4 second start; 126: it threw";
}

}  // namespace
