#include "server_core/foundation/healthd/server_healthd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;

// The installed name is shared by every process on the machine (a server
// started by another test, another checkout's run): this test's record has a
// name of its own.
const std::string& testRecordName() {
    static const std::string name = "OrvoHealthdTestRecord" + std::to_string(::getpid());
    return name;
}

// The record as orvo_healthd sees it, through a handle of its own.
class RecordReader {
public:
    RecordReader() { opened_ = memory_.open(testRecordName(), kHealthRecordSize); }
    bool opened() const { return opened_; }
    HealthRecord read() const {
        HealthRecord copy;
        std::memcpy(&copy, memory_.data(), sizeof copy);
        return copy;
    }
    bool waitUntil(const std::function<bool(const HealthRecord&)>& condition, std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition(read())) return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition(read());
    }

private:
    platform::SharedMemory memory_;
    bool opened_ = false;
};

// An engine whose probe blocks until released.
class BlockingEngine : public IEngineHealthProbe {
public:
    bool isEngineActive() const override { return active; }
    int probeEngineHealth() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++probes;
        released_.wait(lock, [this] { return released; });
        return 0;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released = true;
        released_.notify_all();
    }

    std::atomic<bool> active{false};
    int probes = 0;
    bool released = false;

private:
    std::mutex mutex_;
    std::condition_variable released_;
};

// One test: every reporter of the process shares the one record.
TEST(ServerHealthdTest, HeartbeatAdvancesAndOnlyAnActiveEngineIsProbed) {
    host::testing::RuntimeThread runtime;
    BlockingEngine engine;
    ServerHealthd healthd(&runtime.runtime(), &engine, 1, testRecordName().c_str());
    RecordReader reader;
    ASSERT_TRUE(reader.opened());
    runtime.call([&] {
        healthd.start();
        healthd.start();  // once started, a second start changes nothing
        return 0;
    });
    const HealthRecord first = reader.read();
    EXPECT_EQ(first.mainLoop.kind, 1);
    EXPECT_EQ(first.startup.kind, 3);
    EXPECT_LE(std::abs(first.mainLoop.time - first.startup.time), 1);
    EXPECT_TRUE(reader.waitUntil([&](const HealthRecord& r) { return r.mainLoop.time > first.mainLoop.time; }, 5s));
    EXPECT_EQ(reader.read().engine.kind, 0);
    runtime.call([&] {
        healthd.stop();
        healthd.stop();
        return 0;
    });
    EXPECT_EQ(engine.probes, 0);

    // Once the engine is active, a probe that hangs leaves operationEnd at 0.
    engine.active = true;
    runtime.call([&] {
        healthd.start();
        return 0;
    });
    ASSERT_TRUE(reader.waitUntil([](const HealthRecord& r) { return r.engine.kind == 2; }, 5s));
    const HealthRecord hanging = reader.read();
    EXPECT_GT(hanging.engine.time, 0);
    EXPECT_EQ(hanging.engine.endTime, 0);
    engine.release();
    EXPECT_TRUE(reader.waitUntil([](const HealthRecord& r) { return r.engine.endTime != 0; }, 5s));
    runtime.call([&] {
        healthd.stop();
        return 0;
    });
}

// The room heart-beat is reported once on start and then every half hour: a
// second start while the first one runs must not report it again.
TEST(ServerHealthdTest, RoomHeartbeatIsReportedOncePerStart) {
    namespace hooks = shared::reporting::testing;
    std::atomic<int> beats{0};
    ASSERT_TRUE(hooks::setReportCallHook([&](hooks::ReportCall call) {
        if (call.name == "server_heart_beat" && call.bypassLimits) ++beats;
    }));
    host::testing::RuntimeThread runtime;
    RoomHeartbeatReporter reporter(&runtime.runtime());
    runtime.call([&] {
        reporter.start();
        reporter.start();
        return 0;
    });
    EXPECT_EQ(beats.load(), 1);
    runtime.call([&] {
        reporter.stop();
        reporter.start();  // a stopped reporter starts afresh
        reporter.stop();
        return 0;
    });
    EXPECT_EQ(beats.load(), 2);
    hooks::clearReportCallHook();
}

}  // namespace
}  // namespace foundation
