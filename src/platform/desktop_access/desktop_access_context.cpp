#include "platform/desktop_access/desktop_access_context.h"

#include <glib.h>

#include <cerrno>
#include <future>

#include "utils/log/log.h"

namespace platform::detail {
namespace {

struct Job {
    std::function<void()> run;
};

gboolean runJob(gpointer data) {
    // Runs once; GLib frees the job (and with it an unrun task) afterwards.
    auto* job = static_cast<Job*>(data);
    if (!job->run) return G_SOURCE_REMOVE;
    auto run = std::move(job->run);
    job->run = nullptr;
    run();
    return G_SOURCE_REMOVE;
}

void destroyJob(gpointer data) { delete static_cast<Job*>(data); }

[[noreturn]] void throwAgain() { throw std::system_error(EAGAIN, std::generic_category(), "Desktop.Native"); }

}  // namespace

DesktopAccessContext::DesktopAccessContext(utils::thread_runtime::ITaskRunner& mainRunner,
                                           utils::Signal<LinuxDesktopChange>& changeSignal)
    : mainRunner_(mainRunner), changeSignal_(changeSignal) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    notifications_ = utils::thread_runtime::makeWeakCallbackSource();
    worker_ = utils::thread_runtime::createThreadRunner("Desktop.Native");
    auto release = [this] {
        worker_.reset();
        notifications_.reset();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    };
    if (!worker_->start()) {
        release();
        throwAgain();
    }
    std::promise<void> running;
    std::future<void> started = running.get_future();
    GMainContext* context = context_;
    GMainLoop* loop = loop_;
    const bool posted = worker_->postTask([context, loop, &running] {
        g_main_context_push_thread_default(context);
        running.set_value();
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    if (!posted) {
        worker_->requestStop();
        worker_->join();
        release();
        throwAgain();
    }
    started.wait();
}

DesktopAccessContext::~DesktopAccessContext() {
    stop();
    worker_.reset();
    notifications_.reset();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool DesktopAccessContext::isWorkerThread() const { return g_main_context_is_owner(context_); }

void DesktopAccessContext::dispatch(std::function<void()> job) {
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, runJob, new Job{std::move(job)}, destroyJob);
}

void DesktopAccessContext::quitLoop() {
    if (isWorkerThread()) {
        g_main_loop_quit(loop_);
        return;
    }
    std::promise<void> done;
    std::future<void> quit = done.get_future();
    GMainLoop* loop = loop_;
    dispatch([loop, &done] {
        g_main_loop_quit(loop);
        done.set_value();
    });
    quit.wait();
}

void DesktopAccessContext::stop() {
    if (!worker_) return;
    notifications_->invalidate();
    quitLoop();
    worker_->requestStop();
    worker_->join();
    worker_.reset();
}

void DesktopAccessContext::notify(LinuxDesktopChange change) {
    if (!notificationsEnabled_) return;
    utils::Signal<LinuxDesktopChange>& signal = changeSignal_;
    auto task = [&signal, change = std::move(change)]() mutable { signal.emit(nullptr, change); };
    if (!mainRunner_.postTask(utils::thread_runtime::makeGuardedTask(notifications_->makeGuard(), std::move(task)))) {
        ORVO_LOG_LIMITED(utils::kLogWarn, "", 5)
            << "desktop_access_event result=discarded reason=main_thread_unavailable";
    }
}

void DesktopAccessContext::setNotificationsEnabled(bool enabled) {
    invokeAndWait([this, enabled] {
        notifications_->invalidate();
        notificationsEnabled_ = enabled;
        if (enabled) notifications_->renew();
    });
}

}  // namespace platform::detail
