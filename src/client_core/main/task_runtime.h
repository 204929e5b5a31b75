#pragma once

// The client core's threads: four named runners (control, message, render,
// download) and the route to the GUI thread through the UI delegate of the
// process-wide ClientCore. All runners stop together within one 3000 ms
// budget.
//
// Threading: the post operations, the run-and-wait operations and
// isControlRunnerStopped may be called from any thread. start, stop and
// destruction belong to the GUI thread. Posts made while stopping are
// dropped; each operation logs that once per calling thread.
//
// A runner that misses the stop budget is detached and deliberately kept
// alive (never destroyed) because its running task may still use it;
// `stop` reports false and the owner must then keep alive whatever that task
// may touch (ClientCore does).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "client_core/main/ui_delegate.h"
#include "utils/thread_runtime/task_runner.h"

namespace client_core {

class TaskRuntime {
public:
    static constexpr int kRunnerCount = 4;
    static constexpr std::chrono::milliseconds kStopBudget{3000};

    TaskRuntime();
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // False when a runner thread could not be started; the runtime then
    // keeps refusing posts.
    bool start();
    // Runs the stop once; later calls return the first result.
    bool stop();

    void postMainThreadTask(const shared::misc::EventFunction& task, uint32_t delayMs);
    void postControlTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating);
    void postMessageTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating);
    void postRenderTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating);
    void postDownloadTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating);

    bool runControlTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout);
    bool runRenderTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout);

    bool isControlRunnerStopped() const { return controlRunnerStopped_->load(); }
    bool isStopping() const { return stopping_.load(); }

    // The budget is a constant of the product; tests shorten it.
    void setStopBudgetForTesting(std::chrono::milliseconds budget) { stopBudget_ = budget; }

private:
    enum Slot { kControl = 0, kMessage = 1, kRender = 2, kDownload = 3 };

    void postToSlot(Slot slot, const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating);
    bool runAndWait(Slot slot, const shared::misc::EventFunction& task, std::chrono::milliseconds timeout);
    bool stopRunners();

    std::atomic<bool> stopping_{true};
    std::shared_ptr<std::atomic<bool>> controlRunnerStopped_;
    std::once_flag stopOnce_;
    bool stopResult_ = true;
    std::chrono::milliseconds stopBudget_ = kStopBudget;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runners_[kRunnerCount];
};

// The common posting step: false when nothing was posted.
bool postRunnerTask(utils::thread_runtime::IThreadRunner* runner, const shared::misc::EventFunction& task,
                    uint32_t delayMs, bool repeating);

}  // namespace client_core
