/*
 * Drives ThreadPool through its public calls alone: growth and retirement, refusals, throwing
 * tasks, stopping, clamped options and a shortage of threads. Several tests share one path: a Gate
 * parks the workers, a latch shows that the parked tasks really run, counts are read while nothing
 * can move, then the gate opens and the pool drains. Tests of logging capture stderr and match
 * parts of it, so the wording of the pool's log lines is pinned here too. States that a worker
 * reaches in its own time are polled with eventually().
 */
#include "utils/thread_runtime/thread_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <limits>
#include <thread>

#include "utils/log/log.h"
#include "tests/support/thread_starved_child.h"
#include "utils/log/log_test_util.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Log expectations below count from [n=1], so a test must not inherit what an earlier one in the
// same process logged.
class ThreadPoolTest : public ::testing::Test {
protected:
    void SetUp() override { utils::detail::resetLoggingForTesting(); }
    void TearDown() override { utils::detail::resetLoggingForTesting(); }
};

// Holds the tasks it gives out until released.
struct Gate {
    std::promise<void> promise;
    // Shared, because many blockers wait on the same promise and each needs its own copy of the
    // future.
    std::shared_future<void> future = promise.get_future().share();
    // Call at most once, as a second set_value() throws. Tests declare the gate after the pool, so
    // when an ASSERT returns early the gate dies first; its broken promise also ends the waits,
    // and the pool's destructor is not left waiting for blocked tasks.
    void open() { promise.set_value(); }
    // The task counts down before it blocks, so once the latch reaches zero every counted task
    // occupies a worker. The latch is held by plain pointer and must outlive the tasks' start.
    auto blocker(std::latch* started = nullptr) {
        return [f = future, started] {
            if (started) started->count_down();
            f.wait();
        };
    }
};

// Polls every 2 ms and returns as soon as the predicate holds. Under EXPECT_FALSE a passing check
// therefore takes the whole limit, which is why such a caller passes a short one.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look, for a predicate that turned true during the final sleep.
    return pred();
}

TEST_F(ThreadPoolTest, GrowsOnlyWhenNoWorkerIsIdle) {
    utils::ThreadPool pool;
    EXPECT_EQ(pool.threadCount(), 2);
    std::atomic<int> runs{0};
    // Both of the default two workers are free, so this post must not add a third.
    ASSERT_TRUE(pool.post([&] { ++runs; }));
    pool.waitForIdle();
    EXPECT_EQ(pool.threadCount(), 2);

    Gate gate;
    // Sixteen is the default maxThreads: with two workers at the start, the pool has to add
    // fourteen before the latch can open.
    std::latch started(16);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(pool.post(gate.blocker(&started)));
    started.wait();
    EXPECT_EQ(pool.threadCount(), 16);
    EXPECT_EQ(pool.activeTaskCount(), 16);
    EXPECT_EQ(pool.availableThreadCount(), 0);
    // The seventeenth task finds every worker busy and the maximum reached, so it can only queue.
    ASSERT_TRUE(pool.post([&] { ++runs; }));
    EXPECT_EQ(pool.threadCount(), 16);
    EXPECT_EQ(pool.queuedTaskCount(), 1u);
    gate.open();
    pool.waitForIdle();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(ThreadPoolTest, RefusalsAreLoggedAndCounted) {
    orvo_test::StderrCapture capture;
    utils::ThreadPool::Options options;
    options.minThreads = 1;
    options.maxThreads = 1;
    options.maxQueuedTasks = 3;
    utils::ThreadPool pool(options);
    EXPECT_FALSE(pool.post(nullptr));

    Gate gate;
    std::latch started(1);
    ASSERT_TRUE(pool.post(gate.blocker(&started)));
    // Without this wait the blocker might still sit in the queue and take one of its three places,
    // and the third post below would be refused.
    started.wait();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.post([] {}));
    EXPECT_FALSE(pool.post([] {}));
    // The queue is full here as well, but postIfIdle() must log its own reason,
    // no_immediate_capacity.
    EXPECT_FALSE(pool.postIfIdle([] {}));
    gate.open();
    pool.waitForIdle();
    // waitForIdle() speaks of tasks, not of workers, so the worker's return to the available count
    // is polled before postIfIdle() relies on it.
    EXPECT_TRUE(eventually([&] { return pool.availableThreadCount() == 1; }));
    EXPECT_TRUE(pool.postIfIdle([] {}));
    pool.waitForIdle();

    pool.stop();
    // Of 250 equal refusals only the 1st, 100th and 200th are expected in the log among those
    // checked, and the 2nd must be absent.
    for (int i = 0; i < 250; ++i) EXPECT_FALSE(pool.post([] {}));
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("thread_pool_task result=rejected reason=queue_full queued=3 [n=1]"));
    EXPECT_THAT(err, HasSubstr("thread_pool_task result=rejected reason=no_immediate_capacity queued=3 [n=1]"));
    EXPECT_THAT(err, HasSubstr("reason=pool_stopped [n=1]"));
    EXPECT_THAT(err, HasSubstr("reason=pool_stopped [n=100]"));
    EXPECT_THAT(err, HasSubstr("reason=pool_stopped [n=200]"));
    // The closing bracket matters: without it the pattern would also match [n=200].
    EXPECT_THAT(err, ::testing::Not(HasSubstr("reason=pool_stopped [n=2]")));
}

TEST_F(ThreadPoolTest, PostIfIdleNeverWaitsBehindQueuedWork) {
    utils::ThreadPool::Options options;
    options.minThreads = 2;
    options.maxThreads = 2;
    utils::ThreadPool pool(options);
    Gate gate;
    std::latch started(2);
    pool.post(gate.blocker(&started));
    pool.post(gate.blocker(&started));
    started.wait();
    // With both workers held and no third allowed, this task stays queued until the gate opens.
    pool.post([] {});
    EXPECT_FALSE(pool.postIfIdle([] {}));
    gate.open();
    pool.waitForIdle();
}

TEST_F(ThreadPoolTest, ThrowingTaskIsLoggedAndWorkerGoesOn) {
    orvo_test::StderrCapture capture;
    utils::ThreadPool::Options options;
    options.minThreads = 1;
    // A single worker runs the four tasks in order, so equal thread ids before and after the two
    // throws show that it survived them.
    options.maxThreads = 1;
    utils::ThreadPool pool(options);
    std::promise<std::thread::id> first;
    std::promise<std::thread::id> second;
    pool.post([&] { first.set_value(std::this_thread::get_id()); });
    // An int is not a std::exception, so this reaches the catch-all path, while the next task
    // takes the typed one.
    pool.post([] { throw 7; });
    pool.post([] { throw std::runtime_error("secret detail"); });
    pool.post([&] { second.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(first.get_future().get(), second.get_future().get());
    pool.waitForIdle();
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("thread_pool_task result=failed reason=unknown_exception [n=1]"));
    EXPECT_THAT(err, HasSubstr("thread_pool_task result=failed reason=exception [n=1]"));
    // The exception's message must stay out of the log; only the kind of failure is reported.
    EXPECT_THAT(err, ::testing::Not(HasSubstr("secret detail")));
}

TEST_F(ThreadPoolTest, StopDiscardsQueuedAndWaitsForRunning) {
    orvo_test::StderrCapture capture;
    utils::ThreadPool::Options options;
    options.minThreads = 1;
    options.maxThreads = 1;
    utils::ThreadPool pool(options);
    std::latch started(1);
    std::atomic<bool> finished{false};
    std::atomic<int> ran{0};
    pool.post([&] {
        started.count_down();
        // Keeps the task running while five more are queued and stop() is called, so `finished`
        // can be true afterwards only if stop() waited.
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    started.wait();
    for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
    pool.stop();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(pool.threadCount(), 0);
    pool.stop();
    EXPECT_FALSE(pool.post([] {}));
    EXPECT_THAT(capture.finish(), HasSubstr("thread_pool_stop result=tasks_discarded count=5"));

    // Starts only after the first capture has finished. Stopping a pool with nothing queued must
    // write nothing at all.
    orvo_test::StderrCapture quiet;
    utils::ThreadPool idle;
    idle.waitForIdle();
    idle.stop();
    EXPECT_EQ(quiet.finish(), "");
}

// A task that stops its own pool (as the exit handler of the shared pool
// does when a task ends the process) must not make the worker join itself.
TEST_F(ThreadPoolTest, StopFromOwnTaskLeavesItsWorkerToALaterStop) {
    utils::ThreadPool::Options options;
    options.minThreads = 2;
    utils::ThreadPool pool(options);
    std::promise<void> stopped;
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.post([&] {
        pool.stop();
        // The one active task is the caller itself: stop() has returned without waiting for it.
        EXPECT_EQ(pool.activeTaskCount(), 1);
        stopped.set_value();
        // Keeps the worker busy past the outer stop(), so `ran` is 1 there only if that call
        // joined it.
        std::this_thread::sleep_for(20ms);
        ++ran;
    }));
    stopped.get_future().wait();
    EXPECT_FALSE(pool.post([] {}));
    pool.stop();  // joins the worker that ran the stopping task
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_EQ(pool.activeTaskCount(), 0);
}

TEST_F(ThreadPoolTest, LazyStartAndIdleRetirementKeepMinimum) {
    utils::ThreadPool::Options options;
    options.minThreads = 0;
    options.maxThreads = 3;
    options.idleTimeoutSeconds = 1;
    utils::ThreadPool lazy(options);
    EXPECT_EQ(lazy.threadCount(), 0);
    lazy.post([] {});
    // Stable although the task may already be done, since the worker retires only after a full
    // idle second.
    EXPECT_EQ(lazy.threadCount(), 1);
    lazy.waitForIdle();

    options.minThreads = 1;
    utils::ThreadPool pool(options);
    Gate gate;
    std::latch started(3);
    for (int i = 0; i < 3; ++i) pool.post(gate.blocker(&started));
    started.wait();
    EXPECT_EQ(pool.threadCount(), 3);
    gate.open();
    // Two of the three workers retire about a second after the gate opens, well within the default
    // limit of five seconds.
    EXPECT_TRUE(eventually([&] { return pool.threadCount() == 1; }));
    std::this_thread::sleep_for(1200ms);  // a further timeout never goes below the minimum
    EXPECT_EQ(pool.threadCount(), 1);
    EXPECT_TRUE(eventually([&] { return lazy.threadCount() == 0; }));
}

TEST_F(ThreadPoolTest, AnIdleTimeoutPastTheClocksRangeNeverRetiresAWorker) {
    utils::ThreadPool::Options options;
    options.minThreads = 0;
    options.maxThreads = 1;
    // Far more seconds than a 64-bit count of nanoseconds can hold (about 9.2 billion), so a plain
    // addition to the current time would overflow.
    options.idleTimeoutSeconds = std::numeric_limits<int64_t>::max();
    utils::ThreadPool pool(options);
    ASSERT_TRUE(pool.post([] {}));
    pool.waitForIdle();
    // A deadline that wrapped into the past retires the worker at once.
    EXPECT_FALSE(eventually([&] { return pool.threadCount() == 0; }, 200ms));
    EXPECT_EQ(pool.threadCount(), 1);
}

// A minimum below one starts no worker, a maximum below the minimum is
// raised to it, and the maximum moves down to the minimum and no further.
TEST_F(ThreadPoolTest, OptionsAreClampedAndTheMaximumStaysAtOrAboveTheMinimum) {
    // The first pair is the input, the second the expected result: {3, 1, 3, 3} asks for a maximum
    // of 1 below a minimum of 3 and gets three workers and a maximum of 3.
    struct Case {
        int32_t minThreads, maxThreads;
        int32_t threads, maxCount;
    } cases[] = {{-5, 4, 0, 4}, {0, 4, 0, 4}, {1, 4, 1, 4}, {3, 1, 3, 3}};
    for (const Case& c : cases) {
        utils::ThreadPool::Options options;
        options.minThreads = c.minThreads;
        options.maxThreads = c.maxThreads;
        utils::ThreadPool pool(options);
        EXPECT_EQ(pool.threadCount(), c.threads) << c.minThreads << "," << c.maxThreads;
        EXPECT_EQ(pool.maxThreadCount(), c.maxCount) << c.minThreads << "," << c.maxThreads;
        // For a maximum of 4 the delta is -5, which would give -1.
        EXPECT_FALSE(pool.adjustMaxThreads(-c.maxCount - 1)) << "a maximum below zero";
    }
    utils::ThreadPool::Options options;
    options.minThreads = 2;
    options.maxThreads = 4;
    utils::ThreadPool pool(options);
    EXPECT_TRUE(pool.adjustMaxThreads(-2));
    EXPECT_EQ(pool.maxThreadCount(), 2);
    EXPECT_FALSE(pool.adjustMaxThreads(-1));
    EXPECT_EQ(pool.maxThreadCount(), 2);
    // 2 + INT32_MAX does not fit in 32 bits, so the sum must stop at the largest value instead of
    // wrapping to a negative one.
    EXPECT_TRUE(pool.adjustMaxThreads(INT32_MAX));
    EXPECT_EQ(pool.maxThreadCount(), INT32_MAX);
    // Moving the maximum keeps the minimum's workers and starts no more.
    EXPECT_EQ(pool.threadCount(), 2);
}

TEST_F(ThreadPoolTest, AdjustMaxThreadsOnSharedInstance) {
    utils::ThreadPool& shared = utils::ThreadPool::instance();
    EXPECT_EQ(&shared, &utils::ThreadPool::instance());
    // Read rather than assumed to be 16, because other code in the process can move the shared
    // pool's maximum.
    const int32_t before = shared.maxThreadCount();
    EXPECT_FALSE(shared.adjustMaxThreads(-20));
    EXPECT_EQ(shared.maxThreadCount(), before);
    EXPECT_TRUE(shared.adjustMaxThreads(4));
    EXPECT_EQ(shared.maxThreadCount(), before + 4);
    // Undoes the raise, since the shared pool outlives this test.
    EXPECT_TRUE(shared.adjustMaxThreads(-4));
    EXPECT_GE(shared.threadCount(), 2);
}

// Out of threads, a pool starts without workers and refuses work that no
// worker would ever run, instead of throwing or queueing it for good.
TEST_F(ThreadPoolTest, WithoutThreadsThePoolRefusesWorkNoWorkerWouldRun) {
    const std::optional<int> status = orvo_test::runWithoutNewThreads([] {
        utils::ThreadPool::Options options;
        options.minThreads = 1;
        options.maxThreads = 2;
        utils::ThreadPool pool(options);
        // Each failed check sets its own bit, so a status of 6 means that the post was accepted
        // and the task stayed queued.
        int wrong = 0;
        if (pool.threadCount() != 0) wrong |= 1;
        if (pool.post([] {})) wrong |= 2;
        if (pool.queuedTaskCount() != 0) wrong |= 4;
        return wrong;
    });
    if (!status) GTEST_SKIP() << "needs root and a second user";
    EXPECT_EQ(*status, 0) << "bits: 1 a worker, 2 post accepted, 4 task queued; 126: it threw";
}

// Out of threads with a worker still there, a task waits for that worker
// rather than being refused.
TEST_F(ThreadPoolTest, WithoutNewThreadsATaskWaitsForTheBusyWorker) {
    const std::optional<int> status = orvo_test::runStarvedOfThreadsLater([](const std::function<bool()>& starve) {
        // Outlives the pool, which may still hold the task that sets it.
        std::atomic<bool> ran{false};
        utils::ThreadPool::Options options;
        options.minThreads = 1;
        options.maxThreads = 2;
        utils::ThreadPool pool(options);
        Gate gate;
        std::latch started(1);
        if (!pool.post(gate.blocker(&started))) return 1;
        started.wait();
        // Starved only now, once the first worker exists and is blocked. The value 125 cannot be
        // mistaken for a sum of the bits below.
        if (!starve()) return 125;
        int wrong = 0;
        // The maximum of 2 would allow a second worker, but none can be created, so the task has
        // to be accepted and queued behind the blocker.
        if (!pool.post([&ran] { ran = true; })) wrong |= 2;
        if (pool.queuedTaskCount() != 1) wrong |= 4;
        gate.open();
        // Bounded so that a task never run ends the child instead of
        // leaving it spinning once ctest gives up on the test.
        if (wrong == 0 && !eventually([&] { return ran.load(); }, 60000ms)) wrong |= 8;
        return wrong;
    });
    if (!status) GTEST_SKIP() << "needs root and a second user";
    EXPECT_EQ(*status, 0) << "bits: 1 first post refused, 2 second post refused, 4 not queued, 8 never ran; "
                             "126: it threw";
}

}  // namespace
