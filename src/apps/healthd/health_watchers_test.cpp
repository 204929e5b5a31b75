#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "apps/healthd/healthd_app.h"
#include "apps/healthd/main_loop_health_watcher.h"
#include "apps/healthd/streamer_health_watcher.h"
#include "platform/shared_memory/shared_memory_linux.h"
#include "server_core/foundation/health_record.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/thread_runtime/thread_runner.h"

namespace healthd {
namespace {

using foundation::kHealthEngineEndOffset;
using foundation::kHealthEngineStartOffset;
using foundation::kHealthMainLoopTimeOffset;
using foundation::kHealthStartupTimeOffset;

// The server's side of a private record, a settable clock and the events
// the watchers send.
class WatcherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writer_.open(source_, foundation::kHealthRecordSize));
        ASSERT_TRUE(shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(call));
        }));
    }
    void TearDown() override { shared::reporting::testing::clearReportCallHook(); }

    void write(std::size_t offset, int64_t value) {
        std::memcpy(static_cast<unsigned char*>(writer_.data()) + offset, &value, sizeof value);
    }
    SecondsClock clock() {
        return [this] { return now_; };
    }
    std::vector<shared::reporting::testing::ReportCall> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    const std::string source_ = "healthd-test-" + std::to_string(getpid());
    platform::SharedMemory writer_;
    int64_t now_ = 1000;
    std::mutex mutex_;
    std::vector<shared::reporting::testing::ReportCall> events_;
};

using MainLoopWatcherTest = WatcherFixture;

// Heartbeat ages 4, 6, 11, 16 s: two retries, then one event and a pause
// that only a restart ends.
TEST_F(MainLoopWatcherTest, StaleHeartbeatIsRetriedTwiceThenReportedOnce) {
    MainLoopHealthWatcher watcher(clock(), source_.c_str());
    ASSERT_TRUE(watcher.hasRecord());
    write(kHealthStartupTimeOffset, 900);
    write(kHealthMainLoopTimeOffset, 1000);
    bool paused = false;
    struct Step {
        int64_t now;
        int attemptAfter;
        bool pausedAfter;
        std::size_t eventsAfter;
    };
    const Step steps[] = {
        {1004, 1, false, 0}, {1006, 2, false, 0}, {1011, 3, false, 0},
        {1016, 3, true, 1},  {1030, 3, true, 1},
    };
    for (const Step& step : steps) {
        now_ = step.now;
        runWatchTick(watcher, paused, "main_loop");
        EXPECT_EQ(watcher.attempt(), step.attemptAfter) << step.now;
        EXPECT_EQ(paused, step.pausedAfter) << step.now;
        EXPECT_EQ(events().size(), step.eventsAfter) << step.now;
    }
    EXPECT_EQ(events()[0].name, "server_watchdog_nores");
    EXPECT_TRUE(events()[0].fields.empty());

    write(kHealthStartupTimeOffset, 1031);  // the server restarted and beats again
    write(kHealthMainLoopTimeOffset, 1031);
    now_ = 1032;
    runWatchTick(watcher, paused, "main_loop");
    EXPECT_EQ(watcher.attempt(), 1);
    EXPECT_FALSE(paused);
}

// A record that is still empty is judged from when the daemon first saw it:
// a server that begins beating late is not reported; one that never begins
// is, 16 s after the record was first seen, not at the first tick.
TEST_F(MainLoopWatcherTest, EmptyHeartbeatIsJudgedFromFirstSeen) {
    {
        MainLoopHealthWatcher watcher(clock(), source_.c_str());
        bool paused = false;
        for (now_ = 1000; now_ <= 1012; ++now_) runWatchTick(watcher, paused, "main_loop");
        write(kHealthStartupTimeOffset, 1012);
        write(kHealthMainLoopTimeOffset, 1012);
        for (; now_ <= 1016; ++now_) runWatchTick(watcher, paused, "main_loop");
        EXPECT_TRUE(events().empty()) << "a slow first heartbeat is not a hang";
    }
    write(kHealthStartupTimeOffset, 0);
    write(kHealthMainLoopTimeOffset, 0);
    MainLoopHealthWatcher watcher(clock(), source_.c_str());
    bool paused = false;
    for (now_ = 5000; now_ <= 5015; ++now_) runWatchTick(watcher, paused, "main_loop");
    EXPECT_TRUE(events().empty());
    runWatchTick(watcher, paused, "main_loop");  // 16 s after first seen
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "server_watchdog_nores");
}

// A server that never beat is reported; the one started after it, still
// without a heartbeat, is judged from its own start-up, not from the empty
// record the daemon saw before it.
TEST_F(MainLoopWatcherTest, RestartedServerWithoutHeartbeatIsJudgedFromRestart) {
    MainLoopHealthWatcher watcher(clock(), source_.c_str());
    bool paused = false;
    for (now_ = 1000; now_ <= 1016; ++now_) runWatchTick(watcher, paused, "main_loop");
    ASSERT_EQ(events().size(), 1u);
    ASSERT_TRUE(paused);

    write(kHealthStartupTimeOffset, 1030);
    for (now_ = 1030; now_ <= 1040; ++now_) runWatchTick(watcher, paused, "main_loop");
    write(kHealthMainLoopTimeOffset, 1041);
    for (now_ = 1041; now_ <= 1050; ++now_) runWatchTick(watcher, paused, "main_loop");
    EXPECT_EQ(events().size(), 1u) << "a restarted server's slow first heartbeat is not a hang";
    EXPECT_FALSE(paused);
    // A heartbeat that was seen and is empty again is judged from then.
    const int attempt = watcher.attempt();
    write(kHealthMainLoopTimeOffset, 0);
    runWatchTick(watcher, paused, "main_loop");
    EXPECT_EQ(watcher.attempt(), attempt);
}

// A record that cannot be opened yet is tried again 5 s later, not sooner.
TEST_F(MainLoopWatcherTest, ARecordThatCouldNotBeOpenedIsTriedAgainAfterFiveSeconds) {
    const std::string source = source_ + "-late";
    const std::string blocker = "/dev/shm" + platform::SharedMemory::objectName(source);
    ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
    MainLoopHealthWatcher watcher(clock(), source.c_str());
    const bool openedWhileBlocked = watcher.hasRecord();
    ::rmdir(blocker.c_str());
    ASSERT_FALSE(openedWhileBlocked);
    bool paused = false;
    now_ = 1004;
    runWatchTick(watcher, paused, "main_loop");
    EXPECT_FALSE(watcher.hasRecord());
    now_ = 1005;
    runWatchTick(watcher, paused, "main_loop");
    EXPECT_TRUE(watcher.hasRecord());
}

class StreamerWatcherTest : public WatcherFixture {
protected:
    void SetUp() override {
        WatcherFixture::SetUp();
        ASSERT_TRUE(loop_->start());
    }
    std::unique_ptr<utils::thread_runtime::IThreadRunner> loop_ =
        utils::thread_runtime::createThreadRunner("streamer-test-loop");
};

TEST_F(StreamerWatcherTest, OperationsWithinTheLimitKeepTheFirstAttempt) {
    StreamerHealthWatcher watcher(*loop_, clock(), source_.c_str());
    bool paused = false;
    runWatchTick(watcher, paused, "streamer");  // no operation yet
    EXPECT_FALSE(paused);
    write(kHealthEngineStartOffset, 990);
    write(kHealthEngineEndOffset, 1000);  // finished within 10 s
    runWatchTick(watcher, paused, "streamer");
    write(kHealthEngineStartOffset, 995);
    write(kHealthEngineEndOffset, 0);  // running for 5 s
    runWatchTick(watcher, paused, "streamer");
    EXPECT_FALSE(paused);
    EXPECT_EQ(watcher.attempt(), 1);
    EXPECT_TRUE(events().empty());
}

// A finished operation is judged by its own length against 10 s, whatever
// the attempt: 10 s is within, 11 s is not.
TEST_F(StreamerWatcherTest, AFinishedOperationIsJudgedAgainstTenSeconds) {
    for (const auto& [length, unresponsive] : {std::pair{10, false}, {11, true}}) {
        SCOPED_TRACE(length);
        StreamerHealthWatcher watcher(*loop_, clock(), source_.c_str());
        write(kHealthEngineStartOffset, 2000);
        write(kHealthEngineEndOffset, 2000 + length);
        now_ = 2100;
        bool paused = false;
        runWatchTick(watcher, paused, "streamer");
        EXPECT_EQ(paused, unresponsive);
        EXPECT_EQ(watcher.attempt(), unresponsive ? 2 : 1);
    }
}

// A hung operation: stalled at 11 s, re-examined at each retry against a
// growing limit, reported once at 31 s with "type_num" -1.
TEST_F(StreamerWatcherTest, HungOperationIsReportedAfterTwoRetries) {
    StreamerHealthWatcher watcher(*loop_, clock(), source_.c_str());
    write(kHealthEngineStartOffset, 1000);
    bool paused = false;
    now_ = 1011;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_TRUE(paused);
    EXPECT_EQ(watcher.attempt(), 2);
    now_ = 1015;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_TRUE(paused) << "paused until the retry is due";
    watcher.setRetryPending(true);  // the retry timer fired
    now_ = 1021;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_EQ(watcher.attempt(), 3);
    EXPECT_TRUE(events().empty());
    watcher.setRetryPending(true);
    now_ = 1031;
    runWatchTick(watcher, paused, "streamer");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "streamer_watchdog_nores");
    ASSERT_EQ(events()[0].fields.size(), 1u);
    EXPECT_EQ(events()[0].fields.entries()[0].name, "type_num");
    EXPECT_EQ(std::get<std::int32_t>(events()[0].fields.entries()[0].value), -1);
    now_ = 1100;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_EQ(events().size(), 1u);
}

// A retried operation that then finishes in time starts the count again; a
// streamer restart ends the pause and starts it again too, once per start-up.
TEST_F(StreamerWatcherTest, HealthyOperationOrRestartStartsTheAttemptsAgain) {
    StreamerHealthWatcher watcher(*loop_, clock(), source_.c_str());
    write(kHealthEngineStartOffset, 1000);
    bool paused = false;
    now_ = 1011;
    runWatchTick(watcher, paused, "streamer");
    ASSERT_EQ(watcher.attempt(), 2);
    write(kHealthEngineEndOffset, 1005);
    watcher.setRetryPending(true);
    runWatchTick(watcher, paused, "streamer");
    EXPECT_EQ(watcher.attempt(), 1) << "finished within its limit";
    EXPECT_FALSE(paused);

    write(kHealthEngineEndOffset, 0);
    now_ = 1011;
    runWatchTick(watcher, paused, "streamer");
    watcher.setRetryPending(true);
    now_ = 1021;
    runWatchTick(watcher, paused, "streamer");
    ASSERT_TRUE(paused);
    ASSERT_EQ(watcher.attempt(), 3);
    // Restarted and hung for 15 s: judged from the first attempt again.
    write(kHealthStartupTimeOffset, 1022);
    write(kHealthEngineStartOffset, 1022);
    now_ = 1037;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_EQ(watcher.attempt(), 2);
    EXPECT_TRUE(paused);
    watcher.setRetryPending(true);
    now_ = 1052;
    runWatchTick(watcher, paused, "streamer");
    EXPECT_EQ(watcher.attempt(), 3) << "the same start-up is no second restart";
    EXPECT_TRUE(events().empty());
}

TEST_F(StreamerWatcherTest, WatcherWithoutRecordStaysQuiet) {
    MainLoopHealthWatcher mainLoop(clock(), std::string("\xff").c_str());
    StreamerHealthWatcher streamer(*loop_, clock(), std::string("\xff").c_str());
    EXPECT_FALSE(mainLoop.hasRecord());
    bool paused = false;
    now_ = 100000;
    for (int i = 0; i < 20; ++i) {
        runWatchTick(mainLoop, paused, "main_loop");
        runWatchTick(streamer, paused, "streamer");
    }
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace healthd
