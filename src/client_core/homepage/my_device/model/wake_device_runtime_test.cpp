#include "client_core/homepage/my_device/model/wake_device_runtime.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/homepage/my_device/model/my_device_records.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "utils/log/log_test_util.h"

namespace client_core::my_device {
namespace {

using client_core::testing::waitFor;
using device_detail::DeviceDetailWakeDeviceFinishedEvent;
using Codes = std::vector<int32_t>;

// An environment of a hand-set clock, an in-memory history, recorded
// reports and a timer whose tick the test fires itself.
struct FakeEnvironment {
    int64_t now = 1000;
    std::map<std::string, std::vector<int32_t>> stored;
    Codes reports;
    std::vector<std::pair<int32_t, bool>> onlineTimes;
    std::vector<std::string> timeouts;
    std::function<void()> tick;
    int timersStarted = 0;
    int timersStopped = 0;

    WakeDeviceRuntimeEnvironment make() {
        WakeDeviceRuntimeEnvironment e;
        e.now = [this] { return now; };
        e.loadBootDurations = [this](const std::string& id) { return stored[id]; };
        e.saveBootDurations = [this](const std::string& id, const std::vector<int32_t>& d) { stored[id] = d; };
        e.reportBootSend = [this](int32_t code, const DeviceDetailWakeDeviceFinishedEvent&) {
            reports.push_back(code);
        };
        e.reportOnlineTime = [this](int32_t s, bool same) { onlineTimes.emplace_back(s, same); };
        e.startPeriodicTimer = [this](std::function<void()> t) -> std::function<void()> {
            tick = std::move(t);
            ++timersStarted;
            return [this] { ++timersStopped; };
        };
        e.onWaitTimedOut = [this](const std::string& id) { timeouts.push_back(id); };
        return e;
    }
};

MyDeviceInfo deviceNamed(const std::string& id) {
    MyDeviceInfo d;
    d.deviceId = id;
    return d;
}

DeviceDetailWakeDeviceFinishedEvent accepted(const std::string& id, bool sameNetwork = false) {
    DeviceDetailWakeDeviceFinishedEvent e;
    e.deviceId = id;
    e.success = true;
    e.currentDeviceInSameNetwork = sameNetwork;
    return e;
}

class WakeDeviceRuntimeTest : public ::testing::Test {
protected:
    // Begins a wake of "pc" that the backend accepts `acceptAfter` seconds later.
    void beginAccepted(int64_t acceptAfter = 0) {
        ASSERT_TRUE(runtime_.begin("pc"));
        env_.now += acceptAfter;
        runtime_.onWakeRequestFinished(accepted("pc", true));
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) runtime_.onTimerTick("pc");
    }
    const WakeDeviceRuntime::Session& session() { return *runtime_.findSession("pc"); }

    FakeEnvironment env_;
    WakeDeviceRuntime runtime_{env_.make()};
};

TEST(WakeTimeoutTest, SecondSmallestDurationPlusFive) {
    const std::vector<std::pair<std::vector<int32_t>, int32_t>> cases = {
        {{}, 119},    {{60}, 65},     {{40, 30, 50}, 45}, {{294}, 299}, {{295}, 299}, {{289}, 294}, {{30, 400, 500}, 299},
        {{400}, 299}, {{20, 30}, 35}, {{-5, 10}, 15},
    };
    for (const auto& [durations, expected] : cases) {
        EXPECT_EQ(computeWakeTimeout(durations), expected) << ::testing::PrintToString(durations);
    }
}

TEST_F(WakeDeviceRuntimeTest, BeginRefusesAnEmptyIdAndASecondAttempt) {
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(runtime_.begin(""));
    EXPECT_EQ(runtime_.findSession(""), nullptr);
    EXPECT_TRUE(runtime_.begin("pc"));
    env_.now += 30;
    EXPECT_FALSE(runtime_.begin("pc"));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("wake_device_runtime_begin result=rejected reason=empty_device_id"), std::string::npos);
    EXPECT_NE(log.find("wake_device_runtime_begin result=started device_id=pc boot_started_at_seconds=1000 "
                       "boot_start_reused=0"),
              std::string::npos);
    EXPECT_NE(log.find("result=ignored reason=already_booting device_id=pc boot_started_at_seconds=1000"),
              std::string::npos);
}

TEST_F(WakeDeviceRuntimeTest, AFailedRequestEndsTheBootAndReportsItsCode) {
    for (const auto& [code, report] : std::vector<std::pair<int32_t, int32_t>>{{2121, 1}, {500, 0}}) {
        env_.reports.clear();
        ASSERT_TRUE(runtime_.begin("pc"));
        DeviceDetailWakeDeviceFinishedEvent failed;
        failed.deviceId = "pc";
        failed.errorCode = code;
        runtime_.onWakeRequestFinished(failed);
        EXPECT_EQ(env_.reports, Codes{report}) << code;
        EXPECT_EQ(session().state, WakeSessionState::Idle);
        EXPECT_EQ(session().bootStartedAt, 0);
        EXPECT_EQ(session().waitStartedAt, 0);
    }
    EXPECT_EQ(env_.timersStarted, 0) << "no wait, no tick";
}

TEST_F(WakeDeviceRuntimeTest, ADeviceThatComesOnlineRecordsItsBootAndEndsAtTheFirstMilestone) {
    beginAccepted(5);
    ASSERT_EQ(env_.timersStarted, 1);
    env_.now += 45;
    ticks(45);
    runtime_.updateDevice(deviceNamed("pc"), true, true);
    runtime_.updateDevice(deviceNamed("pc"), true, true);
    EXPECT_EQ(env_.onlineTimes, (std::vector<std::pair<int32_t, bool>>{{45, true}})) << "once per wait";
    EXPECT_EQ(session().state, WakeSessionState::Idle);
    EXPECT_EQ(env_.stored["pc"], std::vector<int32_t>{50}) << "measured from begin";
    EXPECT_EQ(session().bootStartedAt, 0);
    EXPECT_EQ(session().timeoutSeconds, 55);
    ticks(74);
    EXPECT_TRUE(env_.reports.empty());
    ticks(1);
    EXPECT_EQ(env_.reports, (Codes{3, 5, 7}));
    EXPECT_EQ(env_.timersStopped, 1);
    EXPECT_EQ(session().waitStartedAt, 0) << "the wait ended";
    EXPECT_TRUE(env_.timeouts.empty());
}

TEST_F(WakeDeviceRuntimeTest, ADeviceThatNeverComesOnlineTimesOutAndRunsEveryMilestone) {
    beginAccepted();
    ticks(119);
    EXPECT_TRUE(env_.timeouts.empty());
    ticks(1);
    EXPECT_EQ(env_.reports, Codes{4});
    EXPECT_EQ(env_.timeouts, std::vector<std::string>{"pc"});
    EXPECT_EQ(session().state, WakeSessionState::TimedOut);
    ticks(180);
    EXPECT_EQ(env_.reports, (Codes{4, 6}));
    ticks(300);
    EXPECT_EQ(env_.reports, (Codes{4, 6, 8}));
    EXPECT_EQ(env_.timersStopped, 0);
    ticks(1);
    EXPECT_EQ(env_.timersStopped, 1) << "the 601st tick ends the wait";
    EXPECT_EQ(session().state, WakeSessionState::TimedOut);
    EXPECT_EQ(env_.timeouts.size(), 1u);
}

TEST_F(WakeDeviceRuntimeTest, TheTimeOutFollowsTheStoredBoots) {
    env_.stored["pc"] = {20, 30};
    beginAccepted();
    ticks(35);
    EXPECT_TRUE(env_.timeouts.empty());
    ticks(1);
    EXPECT_EQ(env_.timeouts.size(), 1u) << "the 36th tick";
}

// A history stored before boots the clock measured as negative were refused
// may still hold one: it may leave a time-out of one second, and one of none
// or less waits the default 119 s.
TEST_F(WakeDeviceRuntimeTest, ATimeOutOfNoSecondsWaitsTheDefault) {
    for (const auto& [stored, lastQuietTick] :
         std::vector<std::pair<std::vector<int32_t>, int>>{{{-4}, 1}, {{-5}, 119}, {{-6}, 119}}) {
        SCOPED_TRACE(::testing::PrintToString(stored));
        FakeEnvironment env;
        env.stored["pc"] = stored;
        WakeDeviceRuntime runtime{env.make()};
        ASSERT_TRUE(runtime.begin("pc"));
        runtime.onWakeRequestFinished(accepted("pc", true));
        for (int i = 0; i < lastQuietTick; ++i) runtime.onTimerTick("pc");
        EXPECT_TRUE(env.timeouts.empty());
        runtime.onTimerTick("pc");
        EXPECT_EQ(env.timeouts.size(), 1u);
    }
}

// A retry up to 300 s after the last start reuses it.
TEST_F(WakeDeviceRuntimeTest, ARetrySoonAfterReusesTheBootStart) {
    const std::vector<std::pair<int64_t, bool>> retries = {{200, true}, {300, true}, {301, false}, {400, false}};
    for (const auto& [later, reused] : retries) {
        WakeDeviceRuntime runtime(env_.make());
        const int64_t start = env_.now;
        ASSERT_TRUE(runtime.begin("pc"));
        runtime.onWakeRequestFinished(accepted("pc"));
        for (int i = 0; i < 120; ++i) runtime.onTimerTick("pc");
        ASSERT_EQ(runtime.findSession("pc")->state, WakeSessionState::TimedOut);
        env_.now += later;
        orvo_test::StderrCapture capture;
        ASSERT_TRUE(runtime.begin("pc"));
        EXPECT_NE(capture.finish().find("boot_start_reused=" + std::string(reused ? "1" : "0")), std::string::npos);
        EXPECT_EQ(runtime.findSession("pc")->bootStartedAt, reused ? start : env_.now);
    }
}

// A first wake has no start to reuse, even on a clock that reads less than 300 s.
TEST_F(WakeDeviceRuntimeTest, AFirstWakeStartsItsOwnBootEarlyOnTheClock) {
    env_.now = 100;
    ASSERT_TRUE(runtime_.begin("pc"));
    EXPECT_EQ(session().bootStartedAt, 100);
}

// A boot that times out keeps its start for a retry unless it began more than 600 s before.
TEST_F(WakeDeviceRuntimeTest, ATimedOutBootKeepsItsStartUpTo600Seconds) {
    for (const auto& [elapsed, kept] : std::vector<std::pair<int64_t, bool>>{{600, true}, {601, false}}) {
        WakeDeviceRuntime runtime(env_.make());
        const int64_t start = env_.now;
        ASSERT_TRUE(runtime.begin("pc"));
        runtime.onWakeRequestFinished(accepted("pc"));
        for (int i = 0; i < 119; ++i) runtime.onTimerTick("pc");
        ASSERT_EQ(runtime.findSession("pc")->state, WakeSessionState::Booting);
        env_.now = start + elapsed;
        runtime.onTimerTick("pc");
        ASSERT_EQ(runtime.findSession("pc")->state, WakeSessionState::TimedOut);
        EXPECT_EQ(runtime.findSession("pc")->bootStartedAt, kept ? start : 0) << elapsed;
    }
}

// A boot is recorded up to 600 s and its online time reported up to 599 s.
TEST_F(WakeDeviceRuntimeTest, TheLongestBootAndOnlineTimeThatCount) {
    struct Case {
        int64_t seconds;
        std::vector<int32_t> stored;
        bool onlineReported;
    };
    // The clock is the wall clock: set back during a boot, it measures no time at all.
    for (const Case& c : {Case{599, {599}, true}, Case{600, {600}, false}, Case{601, {}, false}, Case{-1, {}, false}}) {
        SCOPED_TRACE(c.seconds);
        FakeEnvironment env;
        WakeDeviceRuntime runtime(env.make());
        ASSERT_TRUE(runtime.begin("pc"));
        runtime.onWakeRequestFinished(accepted("pc"));
        env.now += c.seconds;
        runtime.updateDevice(deviceNamed("pc"), true, true);
        EXPECT_EQ(env.stored["pc"], c.stored);
        EXPECT_EQ(env.onlineTimes.size(), c.onlineReported ? 1u : 0u);
    }
}

TEST_F(WakeDeviceRuntimeTest, KeepsTheLastTenBoots) {
    env_.stored["pc"] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    DeviceSnapshot snapshot;
    runtime_.fillSnapshot("pc", &snapshot);
    EXPECT_EQ(session().bootDurations, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(snapshot.wakeTimeoutSeconds, 8);
    EXPECT_FALSE(snapshot.wakeInProgress);
    beginAccepted();
    env_.now += 90;
    runtime_.updateDevice(deviceNamed("pc"), true, true);
    EXPECT_EQ(env_.stored["pc"], (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 90}));
}

TEST_F(WakeDeviceRuntimeTest, LosingWakeOnLanEndsTheBootWithoutADuration) {
    beginAccepted();
    runtime_.updateDevice(deviceNamed("pc"), false, true);
    EXPECT_EQ(session().state, WakeSessionState::Booting) << "still waiting";
    EXPECT_FALSE(session().online);
    runtime_.updateDevice(deviceNamed("pc"), false, false);
    EXPECT_EQ(session().state, WakeSessionState::Idle);
    EXPECT_TRUE(env_.stored["pc"].empty());
}

TEST_F(WakeDeviceRuntimeTest, OnlyTheSnapshotCreatesASession) {
    runtime_.updateDevice(deviceNamed("tv"), true, true);
    EXPECT_EQ(runtime_.findSession("tv"), nullptr);
    DeviceSnapshot snapshot;
    runtime_.fillSnapshot("tv", &snapshot);
    EXPECT_NE(runtime_.findSession("tv"), nullptr);
    EXPECT_EQ(snapshot.wakeTimeoutSeconds, 119);
    EXPECT_FALSE(snapshot.wakeOnlineReported) << "a new session has reported nothing";
    beginAccepted();
    runtime_.fillSnapshot("pc", &snapshot);
    EXPECT_TRUE(snapshot.wakeInProgress);
    EXPECT_EQ(snapshot.wakeWaitStartedAt, 1000);
    EXPECT_FALSE(snapshot.wakeOnlineReported);
    env_.now += 30;
    runtime_.updateDevice(deviceNamed("pc"), true, true);
    runtime_.fillSnapshot("pc", &snapshot);
    EXPECT_FALSE(snapshot.wakeInProgress);
    EXPECT_EQ(snapshot.wakeWaitStartedAt, 0);
    EXPECT_TRUE(snapshot.wakeOnlineReported);
}

// The tick path through the client's main thread.
class WakeDeviceRuntimeTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        runtime_ = gui_.run([&] { return std::make_unique<WakeDeviceRuntime>(env_.make()); });
    }
    void TearDown() override {
        gui_.run([&] {
            runtime_.reset();
            core_.reset();
            return 0;
        });
    }
    int32_t tickCount() {
        return gui_.run([&] { return runtime_->findSession("pc") ? runtime_->findSession("pc")->tickCount : -1; });
    }

    FakeEnvironment env_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<WakeDeviceRuntime> runtime_;
};

TEST_F(WakeDeviceRuntimeTickTest, TicksRunOnTheMainThreadOnlyForTheirOwnTimer) {
    std::function<void()> tick = gui_.run([&] {
        runtime_->begin("pc");
        runtime_->onWakeRequestFinished(accepted("pc"));
        return env_.tick;
    });
    ASSERT_TRUE(tick);
    std::thread([&] { tick(); }).join();
    ASSERT_TRUE(waitFor([&] { return tickCount() == 1; }));

    // A tick of a stopped timer that was already posted never runs: hold the
    // GUI thread, post the old timer's tick, restart the wait (which stops
    // the old timer) before the tick gets its turn.
    std::promise<void> release;
    std::atomic<bool> holding{false};
    gui_.run([&] {
        ClientCore::instance()->postMainThreadTask([&] {
            holding = true;
            release.get_future().wait();
            runtime_->onWakeRequestFinished(accepted("pc"));
        });
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return holding.load(); }));
    tick();
    release.set_value();
    gui_.run([] { return 0; });
    EXPECT_EQ(tickCount(), 0);
    EXPECT_EQ(env_.timersStarted, 2);
    EXPECT_EQ(env_.timersStopped, 1);
}

TEST(WakeDevicePeriodicTimerTest, TicksEverySecondUntilStopped) {
    auto start = makeWakeDevicePeriodicTimerStarter();
    EXPECT_FALSE(start(nullptr)) << "nothing to call";
    std::atomic<int> count{0};
    auto stop = start([&] { ++count; });
    ASSERT_TRUE(stop);
    ASSERT_TRUE(waitFor([&] { return count.load() >= 1; }, std::chrono::seconds(5)));
    stop();
    const int stoppedAt = count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // proves the absence of a tick
    EXPECT_EQ(count.load(), stoppedAt);
}

}  // namespace
}  // namespace client_core::my_device
