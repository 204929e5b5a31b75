#include "utils/thread_runtime/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/thread_runtime/due_time.h"
#include "utils/thread_runtime/thread_pool.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

TEST(TimerCatchUpTest, FixedRateGrid) {
    constexpr int64_t P = 500;
    struct Case {
        int64_t nextDue, now, expectedDue, expectedSkipped;
    };
    const Case cases[] = {
        {1500, 1200, 1500, 0},  // callback ended before the next grid point
        {1000, 1000, 1500, 1},  // ended exactly on it: that point is skipped
        {500, 1200, 1500, 2},   // a run from 0 that took 1200: 500 and 1000 skipped
        {500, 1499, 1500, 2},
        {500, 1500, 2000, 3},
        {500, 501, 1000, 1},
    };
    for (const auto& c : cases) {
        const auto r = utils::detail::timerCatchUp(c.nextDue, c.now, P);
        EXPECT_EQ(r.nextDue, c.expectedDue) << c.nextDue << "@" << c.now;
        EXPECT_EQ(r.skipped, c.expectedSkipped) << c.nextDue << "@" << c.now;
        EXPECT_GT(r.nextDue, c.now);
    }
    // Without a period there is no grid: the due time stays, nothing skipped.
    const auto none = utils::detail::timerCatchUp(500, 1200, 0);
    EXPECT_EQ(none.nextDue, 500);
    EXPECT_EQ(none.skipped, 0);
}

TEST(TimerCatchUpTest, AGridPointPastTheClocksRangeIsNeverDue) {
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    const auto r = utils::detail::timerCatchUp(1000, 2000, kNever - 10);
    EXPECT_EQ(r.nextDue, kNever);
    EXPECT_EQ(r.skipped, 1);
}

// A due time that fits is the plain sum, one step short of the room too;
// from the room on it is the largest point, also when the room is not a
// whole number of the delay's units.
TEST(DueTimeTest, ASumThatDoesNotFitIsTheLargestPoint) {
    using Point = std::chrono::time_point<Clock, std::chrono::nanoseconds>;
    const Point now = Point::max() - 5ms - 300ns;
    EXPECT_EQ(utils::thread_runtime::detail::dueAfter(now, 4ms), now + 4ms);
    EXPECT_EQ(utils::thread_runtime::detail::dueAfter(now, 5ms), Point::max());
    EXPECT_EQ(utils::thread_runtime::detail::dueAfter(now, 5'000'300ns), Point::max());
    EXPECT_EQ(utils::thread_runtime::detail::dueAfter(now, 5'000'299ns), Point::max() - 1ns);
    EXPECT_EQ(utils::thread_runtime::detail::dueAfter(Point{}, 0ms), Point{});

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const int64_t nowNs = kMax - 7'000'000 - 300;
    EXPECT_EQ(utils::thread_runtime::detail::dueAfterNs(nowNs, 7), nowNs + 7'000'000);
    EXPECT_EQ(utils::thread_runtime::detail::dueAfterNs(nowNs, 8), kMax);
    EXPECT_EQ(utils::thread_runtime::detail::dueAfterNs(0, 0), 0);
    EXPECT_EQ(utils::thread_runtime::detail::dueAfterNs(0, kMax), kMax);
}

TEST(TimerTest, DelaysAndPeriodsPastTheClocksRangeAreNeverDue) {
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    std::atomic<int> farRuns{0};
    utils::Timer farDelay(kLargest, 0);
    ASSERT_TRUE(farDelay.start([&](utils::Timer&) { ++farRuns; }));
    utils::Timer farPeriod(60'000, 0);
    ASSERT_TRUE(farPeriod.start([&](utils::Timer&) { ++farRuns; }));
    farPeriod.reschedule(kLargest);
    // The scheduler hands due timers to the pool earliest first, so a far
    // one that wrapped into the past reaches the pool before this one.
    std::promise<void> near;
    utils::Timer nearTimer(0, 0);
    ASSERT_TRUE(nearTimer.start([&](utils::Timer&) { near.set_value(); }));
    near.get_future().wait();
    utils::ThreadPool::instance().waitForIdle();
    EXPECT_EQ(farRuns.load(), 0);
    EXPECT_TRUE(farDelay.isActive());
    EXPECT_TRUE(farPeriod.isActive());
}

TEST(TimerTest, OneShotRunsOnceAndCanBeStartedAgain) {
    utils::Timer timer(0, 0);
    std::atomic<int> runs{0};
    EXPECT_FALSE(timer.start(nullptr));
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++runs; }));
    EXPECT_TRUE(eventually([&] { return runs == 1 && !timer.isActive(); }));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++runs; }));
    EXPECT_TRUE(eventually([&] { return runs == 2 && !timer.isActive(); }));
}

// The shortest period, 1 ms, still repeats until the timer is stopped.
TEST(TimerTest, TheShortestPeriodRepeats) {
    utils::Timer timer(0, 1);
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++runs; }));
    EXPECT_TRUE(eventually([&] { return runs >= 3; }));
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    EXPECT_FALSE(timer.isActive());
}

TEST(TimerTest, PeriodicRunsKeepDelayAndPeriodAndNeverOverlap) {
    utils::Timer timer(60, 30);
    std::mutex mutex;
    std::vector<Clock::time_point> runs;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    const auto started = Clock::now();
    ASSERT_TRUE(timer.start([&](utils::Timer& self) {
        if (++inside > 1) overlapped = true;
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(Clock::now());
        if (runs.size() == 4) self.reschedule(0);  // ends the timer from inside, without waiting
        --inside;
    }));
    EXPECT_FALSE(timer.start([](utils::Timer&) {}));
    EXPECT_TRUE(eventually([&] { return !timer.isActive(); }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_GE(runs[0] - started, 60ms);
    // Fixed rate: run k is never before start + delay + k * period.
    for (size_t k = 1; k < runs.size(); ++k) EXPECT_GE(runs[k] - started, 60ms + 30ms * int(k));
    EXPECT_FALSE(overlapped.load());
}

TEST(TimerTest, SlowCallbackSkipsGridPoints) {
    utils::Timer timer(0, 40);
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer.start([&](utils::Timer&) {
        if (++runs == 1) std::this_thread::sleep_for(100ms);
    }));
    EXPECT_TRUE(eventually([&] { return runs >= 2; }));
    timer.stop();
    EXPECT_GE(timer.skippedPeriods(), 2);
}

TEST(TimerTest, StopFromAnotherThreadWaitsForRunningCallback) {
    utils::Timer timer(0, 5);
    std::latch entered(1);
    std::atomic<bool> inCallback{false};
    std::atomic<int> runsAfterStop{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> first{true};
    ASSERT_TRUE(timer.start([&](utils::Timer&) {
        if (stopped) ++runsAfterStop;
        inCallback = true;
        if (first.exchange(false)) {
            entered.count_down();
            std::this_thread::sleep_for(30ms);
        }
        inCallback = false;
    }));
    entered.wait();
    timer.stop();
    stopped = true;
    EXPECT_FALSE(inCallback.load());
    EXPECT_FALSE(timer.isActive());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runsAfterStop.load(), 0);
    // Stopped: the callback was dropped, so a new start is needed to run again.
    EXPECT_TRUE(timer.start([](utils::Timer&) {}));
}

TEST(TimerTest, StopAndStartInsideCallbackDoNotWait) {
    utils::Timer timer(0, 5);
    std::promise<std::pair<bool, bool>> result;
    std::atomic<bool> once{true};
    ASSERT_TRUE(timer.start([&](utils::Timer& self) {
        if (!once.exchange(false)) return;
        const bool restarted = self.start([](utils::Timer&) {});
        self.stop();
        result.set_value({restarted, self.isActive()});
    }));
    const auto [restarted, activeInside] = result.get_future().get();
    EXPECT_FALSE(restarted);
    EXPECT_TRUE(activeInside);  // still running its callback
    EXPECT_TRUE(eventually([&] { return !timer.isActive(); }));
}

TEST(TimerTest, StopThenStartIgnoresOldRequest) {
    utils::Timer timer(50, 0);
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++runs; }));
    timer.stop();
    timer.setDelay(150);
    const auto restarted = Clock::now();
    Clock::time_point ranAt;
    ASSERT_TRUE(timer.start([&](utils::Timer&) {
        ranAt = Clock::now();
        ++runs;
    }));
    std::this_thread::sleep_for(100ms);  // the first request has come due and been dropped
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(eventually([&] { return runs == 1 && !timer.isActive(); }));
    EXPECT_GE(ranAt - restarted, 150ms);
}

// A run that the shared pool has not started yet when the timer is stopped
// and started again must stay dropped, also once the new run is queued
// behind it: the old callback does not run and the new one does.
TEST(TimerTest, AStoppedRunQueuedInTheBusyPoolNeverRunsAfterARestart) {
    utils::ThreadPool& pool = utils::ThreadPool::instance();
    pool.waitForIdle();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    const int32_t workers = pool.maxThreadCount();
    for (int32_t i = 0; i < workers; ++i) {
        ASSERT_TRUE(pool.post([released] { released.wait(); }));
    }
    ASSERT_TRUE(eventually([&] { return pool.activeTaskCount() == workers; }));

    utils::Timer timer(0, 0);
    std::atomic<int> oldRuns{0};
    std::atomic<int> newRuns{0};
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++oldRuns; }));
    ASSERT_TRUE(eventually([&] { return pool.queuedTaskCount() == 1; }));
    timer.stop();
    ASSERT_TRUE(timer.start([&](utils::Timer&) { ++newRuns; }));
    ASSERT_TRUE(eventually([&] { return pool.queuedTaskCount() == 2; }));

    release.set_value();
    pool.waitForIdle();
    EXPECT_EQ(oldRuns.load(), 0);
    EXPECT_EQ(newRuns.load(), 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(TimerTest, RescheduleAndSettersOnIdleTimer) {
    utils::Timer timer(-5, -7);
    EXPECT_EQ(timer.delay(), 0);
    EXPECT_EQ(timer.period(), 0);
    timer.reschedule(200);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.period(), 200);
    timer.setPeriod(-1);
    EXPECT_EQ(timer.period(), 0);
    timer.reschedule(-3);
    EXPECT_EQ(timer.period(), 0);
    timer.setDelay(30);
    EXPECT_EQ(timer.delay(), 30);
    timer.setDelay(-5);
    EXPECT_EQ(timer.delay(), 0);

    utils::Timer active(10000, 10000);
    std::atomic<int> runs{0};
    ASSERT_TRUE(active.start([&](utils::Timer& self) {
        if (++runs == 2) self.reschedule(0);
    }));
    active.reschedule(20);  // next run 20 ms from now, then every 20 ms
    EXPECT_TRUE(eventually([&] { return runs == 2 && !active.isActive(); }, 2000ms));
}

// A period set to 0 by the timer's own run makes that run the last: the
// timer ends and may be started again, as a one-shot timer would.
TEST(TimerTest, APeriodClearedInsideTheCallbackEndsTheTimer) {
    utils::Timer timer(0, 5);
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer.start([&](utils::Timer& self) {
        ++runs;
        self.setPeriod(0);
    }));
    ASSERT_TRUE(eventually([&] { return runs == 1 && !timer.isActive(); }));
    EXPECT_EQ(runs.load(), 1);
    std::promise<void> again;
    ASSERT_TRUE(timer.start([&](utils::Timer&) { again.set_value(); }));
    EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);
}

// A run asked for during the callback is kept when the period is cleared
// after it: the cleared period ends only the run that saw it.
TEST(TimerTest, ARescheduleInsideTheCallbackSurvivesAPeriodClearedAfterIt) {
    utils::Timer timer(0, 0);
    std::atomic<int> runs{0};
    ASSERT_TRUE(timer.start([&](utils::Timer& self) {
        if (++runs > 1) return;
        self.reschedule(5);
        self.setPeriod(0);
    }));
    EXPECT_TRUE(eventually([&] { return runs == 2 && !timer.isActive(); })) << "runs " << runs.load();
}

TEST(TimerTest, DestroyingTimerStopsPendingRuns) {
    std::atomic<int> runs{0};
    {
        utils::Timer timer(30, 0);
        ASSERT_TRUE(timer.start([&](utils::Timer&) { ++runs; }));
    }
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(runs.load(), 0);
}

}  // namespace
