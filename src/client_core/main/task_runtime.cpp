#include "client_core/main/task_runtime.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

namespace client_core {
namespace {

constexpr const char* kTag = "Client.Tasks";
constexpr const char* kThreadNames[TaskRuntime::kRunnerCount] = {
    "client control thread", "client message thread", "client render thread", "client download thread"};
constexpr const char* kRunnerWords[TaskRuntime::kRunnerCount] = {"control", "message", "render", "download"};

struct StopWaitState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished[TaskRuntime::kRunnerCount] = {};
    int pending = 0;
};

// One warning per calling thread and key; the line carries the per-thread
// suppression mark because later drops on that thread stay silent.
void warnOncePerThread(int key, const std::string& text) {
    static thread_local bool warned[8] = {};
    if (warned[key] || !utils::isLogEnabled(utils::kLogWarn)) return;
    warned[key] = true;
    utils::LogLine(utils::kLogWarn, kTag, __FILE__, __LINE__, true) << text;
}

// Runners that missed the stop budget. Reachable for the rest of the process
// so that their detached threads never run against freed runner objects.
std::vector<std::unique_ptr<utils::thread_runtime::IThreadRunner>>& abandonedRunners() {
    static auto* runners = new std::vector<std::unique_ptr<utils::thread_runtime::IThreadRunner>>();
    return *runners;
}
std::mutex abandonedMutex;

constexpr int kMainDropKey = 4;
constexpr int kMainExecuteKey = 5;

}  // namespace

bool postRunnerTask(utils::thread_runtime::IThreadRunner* runner, const shared::misc::EventFunction& task,
                    uint32_t delayMs, bool repeating) {
    if (!runner || !task) return false;
    if (repeating) {
        const auto interval = std::chrono::milliseconds(delayMs == 0 ? 1 : delayMs);
        return runner->postRepeatingTask(task, interval, -1).isPending();
    }
    if (delayMs > 0) return runner->postDelayedTask(task, std::chrono::milliseconds(delayMs)).isPending();
    return runner->postTask(task);
}

TaskRuntime::TaskRuntime() : controlRunnerStopped_(std::make_shared<std::atomic<bool>>(true)) {}

TaskRuntime::~TaskRuntime() {
    stop();
    for (int slot = kRunnerCount - 1; slot >= 0; --slot) runners_[slot].reset();
}

bool TaskRuntime::start() {
    for (int slot = 0; slot < kRunnerCount; ++slot) {
        if (!runners_[slot]) runners_[slot] = utils::thread_runtime::createThreadRunner(kThreadNames[slot]);
    }
    bool started = true;
    for (int slot = 0; slot < kRunnerCount; ++slot) {
        if (runners_[slot]->start()) continue;
        // Out of threads: a runner that never runs would swallow its posts.
        ORVO_LOG_ERROR(kTag) << "task_runtime_start result=failed reason=thread_create runner=" << kThreadNames[slot];
        started = false;
    }
    if (!started) return false;
    if (runners_[kControl]) controlRunnerStopped_->store(false);
    stopping_.store(false);
    ORVO_LOG_INFO(kTag) << "task_runtime_start result=success runner_count=" << kRunnerCount;
    return true;
}

bool TaskRuntime::stop() {
    std::call_once(stopOnce_, [this] { stopResult_ = stopRunners(); });
    return stopResult_;
}

void TaskRuntime::postToSlot(Slot slot, const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    if (stopping_.load()) {
        warnOncePerThread(slot, std::string("task_post result=dropped runner=") + kRunnerWords[slot] +
                                    " reason=stopping");
        return;
    }
    postRunnerTask(runners_[slot].get(), task, delayMs, repeating);
}

void TaskRuntime::postControlTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    postToSlot(kControl, task, delayMs, repeating);
}
void TaskRuntime::postMessageTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    postToSlot(kMessage, task, delayMs, repeating);
}
void TaskRuntime::postRenderTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    postToSlot(kRender, task, delayMs, repeating);
}
void TaskRuntime::postDownloadTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    postToSlot(kDownload, task, delayMs, repeating);
}

void TaskRuntime::postMainThreadTask(const shared::misc::EventFunction& task, uint32_t delayMs) {
    if (stopping_.load() || !task) {
        warnOncePerThread(kMainDropKey, std::string("task_post result=dropped runner=main reason=") +
                                            (stopping_.load() ? "stopping" : "empty_task"));
        return;
    }
    ClientCore* core = ClientCore::instance();
    if (!core || !core->uiDelegate()) return;
    core->uiDelegate()->postUiTask(
        [task] {
            ClientCore* live = ClientCore::instance();
            if (!live || !live->taskRuntime() || live->taskRuntime()->isStopping()) {
                warnOncePerThread(kMainExecuteKey, "task_execute result=dropped runner=main reason=stopping");
                return;
            }
            task();
        },
        delayMs);
}

bool TaskRuntime::runAndWait(Slot slot, const shared::misc::EventFunction& task, std::chrono::milliseconds timeout) {
    utils::thread_runtime::IThreadRunner* runner = runners_[slot].get();
    if (stopping_.load() || !runner || !task || timeout.count() < 0) return false;
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> future = promise->get_future();
    auto runTask = [task, promise] {
        try {
            task();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    if (runner->runsTasksOnCurrentThread()) {
        runTask();
    } else if (!runner->postTask(runTask)) {
        return false;
    }
    if (future.wait_for(timeout) != std::future_status::ready) return false;
    try {
        future.get();
        return true;
    } catch (...) {
        return false;
    }
}

bool TaskRuntime::runControlTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout) {
    return runAndWait(kControl, task, timeout);
}
bool TaskRuntime::runRenderTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout) {
    return runAndWait(kRender, task, timeout);
}

bool TaskRuntime::stopRunners() {
    stopping_.store(true);
    auto state = std::make_shared<StopWaitState>();
    for (const auto& runner : runners_) state->pending += runner ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + stopBudget_;
    for (int slot = 0; slot < kRunnerCount; ++slot) {
        if (!runners_[slot]) continue;
        runners_[slot]->requestStopAfterDrainingAsync([controlStopped = controlRunnerStopped_, state, slot] {
            if (slot == kControl) controlStopped->store(true);
            bool changed = false;
            {
                std::lock_guard lock(state->mutex);
                if (!state->finished[slot]) {
                    state->finished[slot] = true;
                    --state->pending;
                    changed = true;
                }
            }
            if (changed) state->done.notify_one();
        });
    }
    bool finished[kRunnerCount] = {};
    bool complete = false;
    {
        std::unique_lock lock(state->mutex);
        complete = state->done.wait_until(lock, deadline, [&] { return state->pending == 0; });
        std::copy(std::begin(state->finished), std::end(state->finished), finished);
    }
    if (complete) {
        ORVO_LOG_INFO(kTag) << "task_runtime_stop result=success";
        return true;
    }
    for (int slot = 0; slot < kRunnerCount; ++slot) {
        if (finished[slot] || !runners_[slot]) continue;
        const auto location = runners_[slot]->currentTaskLocation();
        if (location) {
            ORVO_LOG_ERROR(kTag) << "task_runtime_stop result=timeout runner=" << kThreadNames[slot]
                                 << " task_line=" << location->line();
        } else {
            ORVO_LOG_ERROR(kTag) << "task_runtime_stop result=timeout runner=" << kThreadNames[slot] << " task=none";
        }
        // The stuck task may still be using its runner (posting, asking for
        // its thread): let the thread go and keep the runner object alive for
        // the rest of the process instead of destroying it under the task.
        runners_[slot]->detach();
        std::lock_guard lock(abandonedMutex);
        abandonedRunners().push_back(std::move(runners_[slot]));
    }
    ORVO_LOG_ERROR(kTag) << "task_runtime_stop result=failed reason=runner_timeout";
    return false;
}

}  // namespace client_core
