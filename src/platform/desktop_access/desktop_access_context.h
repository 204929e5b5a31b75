#pragma once

// The worker of one desktop-access back-end: a thread "Desktop.Native" that
// runs a GLib main loop on a context of its own. Back-end operations are
// carried to that loop and waited for (invokeAndWait); changes found there
// are carried back to the server's main runner (notify).
//
// Threading: invokeAndWait and stop may be called from any thread;
// notify and the notification switch belong to the worker thread. Work run
// on the worker must never wait for the main runner, or the two threads
// lock each other.

#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/desktop_access/linux_desktop_access.h"
#include "utils/thread_runtime/thread_runner.h"
#include "utils/thread_runtime/weak_callback.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace platform::detail {

class DesktopAccessContext {
public:
    // Returns once the worker runs the loop; throws std::system_error
    // (EAGAIN) when the thread cannot start.
    DesktopAccessContext(utils::thread_runtime::ITaskRunner& mainRunner,
                         utils::Signal<LinuxDesktopChange>& changeSignal);
    ~DesktopAccessContext();
    DesktopAccessContext(const DesktopAccessContext&) = delete;
    DesktopAccessContext& operator=(const DesktopAccessContext&) = delete;

    // Ends the loop and joins the worker; later calls return at once.
    void stop();
    // Worker thread: publishes the change on the main runner, unless
    // notifications are off or the runner refuses it.
    void notify(LinuxDesktopChange change);
    // Drops notifications still in flight; new ones follow `enabled`.
    void setNotificationsEnabled(bool enabled);

    GMainContext* mainContext() const { return context_; }
    utils::thread_runtime::ITaskRunner& mainRunner() const { return mainRunner_; }
    bool isWorkerThread() const;

    // Runs `work` on the worker and returns its result or rethrows its
    // exception; inline when called on the worker.
    template <typename Work>
    auto invokeAndWait(Work&& work) -> std::invoke_result_t<Work&> {
        using Result = std::invoke_result_t<Work&>;
        if (isWorkerThread()) return work();
        // The job owns the task, so a job the loop destroys unrun breaks the
        // promise instead of leaving the caller waiting for ever.
        auto task = std::make_shared<std::packaged_task<Result()>>([&work]() -> Result { return work(); });
        std::future<Result> future = task->get_future();
        dispatch([task] { (*task)(); });
        return future.get();
    }

private:
    // Hands `job` to the loop; a job destroyed unrun breaks the caller's promise.
    void dispatch(std::function<void()> job);
    void quitLoop();

    utils::thread_runtime::ITaskRunner& mainRunner_;
    utils::Signal<LinuxDesktopChange>& changeSignal_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> notifications_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> worker_;
    bool notificationsEnabled_ = true;
};

}  // namespace platform::detail
