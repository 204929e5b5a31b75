#include "server_core/foundation/runtime_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/instance_lock.h"
#include "tests/support/temp_dir.h"
#include "utils/thread_runtime/loop_runner.h"

namespace foundation {
namespace {

class StartedProbe {
public:
    void onStarted() { startedOn = std::this_thread::get_id(); }
    std::thread::id startedOn;
};

TEST(RuntimeContextTest, StartRunsStartedSlotsInlineAndShutdownClosesTheMainLoop) {
    RuntimeContext runtime(&utils::thread_runtime::createLoopRunner);
    EXPECT_FALSE(runtime.isStopped());
    StartedProbe probe;
    runtime.startedSignal().connect(utils::makeSignalSlot<>(&probe, &StartedProbe::onStarted));

    runtime.start();
    EXPECT_EQ(probe.startedOn, std::this_thread::get_id());
    EXPECT_FALSE(runtime.isStopped());
    EXPECT_TRUE(runtime.mainLoop()->runsTasksOnCurrentThread());

    std::promise<std::string> ranOn;
    ASSERT_TRUE(runtime.dispatchRunner()->postTask([&] { ranOn.set_value("dispatch"); }));
    EXPECT_EQ(ranOn.get_future().get(), "dispatch");

    runtime.stopRunners();
    EXPECT_TRUE(runtime.isStopped());
    runtime.shutdown();
    EXPECT_FALSE(runtime.mainLoop()->postTask([] {}));
}

TEST(RuntimeContextTest, SingletonLockIsRefusedWhileHeldAndGivenAfterRelease) {
    // A runtime folder of its own, so that a server running elsewhere on the
    // machine holds no lock here.
    orvo_test::TempDir runtimeDir{"orvo-lock-runtime-"};
    ASSERT_EQ(chmod(runtimeDir.path().c_str(), 0700), 0);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() { had ? setenv("XDG_RUNTIME_DIR", value.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR"); }
    } restore{saved != nullptr, savedValue};

    platform::SingleInstanceLock first;
    ASSERT_TRUE(acquireServerSingletonLock(first));
    platform::SingleInstanceLock second;
    EXPECT_FALSE(acquireServerSingletonLock(second));
    first.release();
    EXPECT_TRUE(acquireServerSingletonLock(second));
}

}  // namespace
}  // namespace foundation
