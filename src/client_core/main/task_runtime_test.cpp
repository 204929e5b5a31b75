#include "client_core/main/task_runtime.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/thread_starved_child.h"
#include "utils/log/log_test_util.h"

namespace client_core {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

TEST(TaskRuntimeTest, RunsTasksOnEachRunnerAndStopsOnce) {
    TaskRuntime runtime;
    EXPECT_TRUE(runtime.isControlRunnerStopped());
    runtime.start();
    EXPECT_FALSE(runtime.isControlRunnerStopped());
    std::atomic<int> ran{0};
    runtime.postControlTask([&] { ++ran; }, 0, false);
    runtime.postMessageTask([&] { ++ran; }, 0, false);
    runtime.postRenderTask([&] { ++ran; }, 5, false);
    runtime.postDownloadTask([&] { ++ran; }, 0, false);
    std::atomic<int> repeats{0};
    runtime.postControlTask([&] { ++repeats; }, 0, true);
    ASSERT_TRUE(waitFor([&] { return ran == 4 && repeats >= 5; }));

    bool inline_ran = false;
    EXPECT_TRUE(runtime.runControlTaskAndWait(
        [&] { inline_ran = runtime.runControlTaskAndWait([] {}, 0ms); }, 1000ms))
        << "a wait from the control runner itself runs inline";
    EXPECT_TRUE(inline_ran);
    EXPECT_FALSE(runtime.runRenderTaskAndWait([] { throw std::runtime_error("x"); }, 1000ms));
    EXPECT_FALSE(runtime.runRenderTaskAndWait([] {}, -1ms));
    EXPECT_FALSE(runtime.runRenderTaskAndWait({}, 1000ms));

    orvo_test::StderrCapture capture;
    EXPECT_TRUE(runtime.stop());
    EXPECT_TRUE(runtime.isControlRunnerStopped());
    EXPECT_TRUE(runtime.stop());
    runtime.postRenderTask([&] { ++ran; }, 0, false);
    runtime.postRenderTask([&] { ++ran; }, 0, false);
    EXPECT_FALSE(runtime.runControlTaskAndWait([] {}, 100ms));
    const std::string logged = capture.finish();
    EXPECT_EQ(logged.find("task_runtime_stop result=success"), logged.rfind("task_runtime_stop result=success"));
    EXPECT_NE(logged.find("task_post result=dropped runner=render reason=stopping [thread log limit reached"),
              std::string::npos);
    EXPECT_EQ(logged.find("runner=render reason=stopping"), logged.rfind("runner=render reason=stopping"));
    EXPECT_EQ(ran, 4);
}

// The stop comes back as soon as the last runner has drained, not when its
// budget runs out: with an hour's budget a stop that waited it out would
// only end at the test's time-out.
TEST(TaskRuntimeTest, StopReturnsOnceTheRunnersHaveDrainedWellBeforeItsBudget) {
    TaskRuntime runtime;
    runtime.setStopBudgetForTesting(std::chrono::hours(1));
    ASSERT_TRUE(runtime.start());
    std::atomic<int> ran{0};
    runtime.postControlTask([&] { ++ran; }, 0, false);
    runtime.postDownloadTask([&] { ++ran; }, 0, false);
    EXPECT_TRUE(runtime.stop());
    EXPECT_TRUE(runtime.isControlRunnerStopped());
    EXPECT_EQ(ran, 2) << "queued tasks drain before the stop returns";
}

TEST(TaskRuntimeTest, QueuedTaskMissesAZeroWait) {
    TaskRuntime runtime;
    runtime.start();
    std::atomic<bool> release{false};
    runtime.postRenderTask([&] { waitFor([&] { return release.load(); }); }, 0, false);
    EXPECT_FALSE(runtime.runRenderTaskAndWait([] {}, 0ms));
    release = true;
}

// A render task that outlives the stop budget: the stop reports the stuck
// runner and fails, and the task may go on using its runner afterwards
// without touching freed memory (run this under the address sanitizer).
TEST(TaskRuntimeTest, StuckRunnerIsAbandonedNotFreed) {
    auto runtime = std::make_unique<TaskRuntime>();
    runtime->setStopBudgetForTesting(200ms);
    runtime->start();
    std::atomic<bool> release{false};
    std::atomic<bool> stillAlive{false};
    std::atomic<bool> started{false};
    runtime->postRenderTask(
        [&] {
            started = true;
            waitFor([&] { return release.load(); }, 10s);
            stillAlive = true;
        },
        0, false);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    orvo_test::StderrCapture capture;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(runtime->stop());
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 200ms);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("task_runtime_stop result=timeout runner=client render thread task_line="),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("task_runtime_stop result=failed reason=runner_timeout"), std::string::npos);
    runtime.reset();
    release = true;
    EXPECT_TRUE(waitFor([&] { return stillAlive.load(); }));
}

// A delegate for a process that can make no thread: nothing reaches a GUI.
class InertDelegate final : public IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction, uint32_t) override {}
    std::string uiText(int) override { return {}; }
    int screenCount() override { return 0; }
    std::string systemTimeZoneId() override { return {}; }
    void showAutoSaveProgress(std::shared_ptr<clipboard::AutoSaveProgress>) override {}
};

// Out of threads, the runners cannot start: the start says so and the
// runtime keeps refusing posts, and the client core is not built on top of
// runners that will never run a task.
TEST(TaskRuntimeTest, RunnersThatCannotStartFailTheStartAndTheClientCore) {
    const std::optional<int> status = orvo_test::runWithoutNewThreads([] {
        int wrong = 0;
        {
            TaskRuntime runtime;
            if (runtime.start()) wrong |= 1;
            if (!runtime.isStopping()) wrong |= 2;
            if (!runtime.isControlRunnerStopped()) wrong |= 4;
        }
        InertDelegate delegate;
        try {
            ClientCore core(&delegate);
            wrong |= 8;
        } catch (const std::exception&) {
        }
        if (ClientCore::instance() != nullptr) wrong |= 16;
        return wrong;
    });
    if (!status) GTEST_SKIP() << "needs root and a second user";
    EXPECT_EQ(*status, 0) << "bits: 1 start succeeded, 2 posts accepted, 4 control runner counted as running, "
                             "8 client core built, 16 instance left; 126: something else threw";
}

TEST(ClientCoreTest, OwnsTheRuntimeAndDropsLateMainThreadTasks) {
    testing::TestGuiThread gui;
    std::atomic<int> ran{0};
    {
        auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
        EXPECT_EQ(ClientCore::instance(), core.get());
        ASSERT_NE(core->ipcSvrProxy(), nullptr);
        core->postMainThreadTask([&] { ran += gui.onGuiThread() ? 1 : 100; });
        ASSERT_TRUE(waitFor([&] { return ran == 1; }));
        EXPECT_EQ(core->uiText(3), "") << "off the GUI thread";
        EXPECT_EQ(gui.run([&] { return core->uiText(3); }), "text 3");
        EXPECT_EQ(gui.run([&] { return core->uiText(25) + core->uiText(-1); }), "");
        core->postMainThreadTask([&] { ++ran; }, 100);
        gui.run([&] {
            EXPECT_TRUE(core->stop());
            EXPECT_TRUE(core->stop());
            core.reset();
            return 0;
        });
    }
    EXPECT_EQ(ClientCore::instance(), nullptr);
    std::this_thread::sleep_for(200ms);  // the delayed task's due time passes while no core exists
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(gui.run([&] {
        auto again = std::make_unique<ClientCore>(&gui);
        return ClientCore::instance() == again.get();
    }));
}

}  // namespace
}  // namespace client_core
