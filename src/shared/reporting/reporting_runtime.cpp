#include "shared/reporting/reporting_runtime.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

#include "shared/reporting/analytics_settings.h"
#include "shared/reporting/reporting_client.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log.h"
#include "utils/log/log_folder.h"
#include "utils/thread_runtime/thread_runner.h"

namespace shared::reporting {
namespace {

using utils::thread_runtime::IThreadRunner;
using detail::ClientFields;
using detail::ZTallyClient;

constexpr const char* kTag = "Reporting";
constexpr const char* kRunnerName = "reporting-ztally";

struct RuntimeState {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool initializing = false;
    bool closing = false;
    ProcessKind processKind = ProcessKind::Client;
    std::string appStartSource;
    ReportContext context;
    std::unique_ptr<ZTallyClient> client;
    std::unique_ptr<IThreadRunner> runner;

    // Without uninit: the runner (stopped and joined by its destructor) goes
    // before the client its tasks point at. No flush.
    ~RuntimeState() {
        runner.reset();
        client.reset();
    }
};

RuntimeState& state() {
    // Statics are destroyed in reverse order of construction: the client's
    // instances made first outlive this state and its runner.
    static RuntimeState& runtime = []() -> RuntimeState& {
        detail::prepareClientStatics();
        static RuntimeState instance;
        return instance;
    }();
    return runtime;
}

struct TakenState {
    std::unique_ptr<ZTallyClient> client;
    std::unique_ptr<IThreadRunner> runner;
};

// Caller holds the lock.
TakenState takeRuntimeState(RuntimeState& s) {
    TakenState taken{std::move(s.client), std::move(s.runner)};
    s.running = s.initializing = s.closing = false;
    s.processKind = ProcessKind::Client;
    s.appStartSource.clear();
    s.context = ReportContext{};
    return taken;
}

void destroyTaken(TakenState& taken) {
    if (taken.runner) {
        try {
            taken.runner->requestStop();
            taken.runner->join();
        } catch (...) {
        }
        taken.runner.reset();
    }
    taken.client.reset();
}

std::string exceptionText(const std::exception& e) {
    std::string text = e.what();
    if (text.size() > 256) text.resize(256);
    return text;
}

bool hasDataFolderOneLevelUp(ProcessKind kind) { return kind != ProcessKind::Launcher; }

template <typename T>
struct SyncTaskResult {
    bool posted = false;
    std::future<T> future;

    // Waits for the task; logs a dropped or failed task. No value on failure.
    std::optional<T> wait(const char* operation) {
        if (!posted) {
            ORVO_LOG_WARN(kTag) << "reporting_task result=dropped operation=" << operation << " reason=runner_stopped";
            return std::nullopt;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                future.get();
                return std::optional<T>{};
            } else {
                return future.get();
            }
        } catch (const std::exception& e) {
            ORVO_LOG_ERROR(kTag) << "reporting_task result=failed operation=" << operation
                                 << " reason=exception error=" << exceptionText(e);
        } catch (...) {
            ORVO_LOG_ERROR(kTag) << "reporting_task result=failed operation=" << operation
                                 << " reason=unknown_exception";
        }
        return std::nullopt;
    }
};

// std::optional<void> is not a type; void tasks report through a bool.
template <typename T>
SyncTaskResult<T> postSyncTask(IThreadRunner& runner, std::function<T()> task,
                               std::source_location location = std::source_location::current()) {
    auto promise = std::make_shared<std::promise<T>>();
    SyncTaskResult<T> result;
    result.future = promise->get_future();
    result.posted = runner.postTask(
        [promise, task = std::move(task)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    task();
                    promise->set_value();
                } else {
                    promise->set_value(task());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        location);
    return result;
}

SyncTaskResult<bool> postSyncBoolTask(IThreadRunner& runner, std::function<bool()> task,
                                      std::source_location location = std::source_location::current()) {
    return postSyncTask<bool>(runner, std::move(task), location);
}

SyncTaskResult<bool> postSyncVoidTask(IThreadRunner& runner, std::function<void()> task,
                                      std::source_location location = std::source_location::current()) {
    return postSyncTask<bool>(
        runner, [task = std::move(task)] { task(); return true; }, location);
}

void flushSynchronously(bool allowWhileClosing) {
    RuntimeState& s = state();
    ZTallyClient* client = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (s.running && (!s.closing || allowWhileClosing) && s.client && s.processKind == ProcessKind::Cleanup) {
            client = s.client.get();
        }
    }
    if (!client) return;
    try {
        client->flush();
    } catch (const std::exception& e) {
        ORVO_LOG_ERROR(kTag) << "reporting_task result=failed operation=synchronous_flush reason=exception error="
                             << exceptionText(e);
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "reporting_task result=failed operation=synchronous_flush reason=unknown_exception";
    }
}

// ---- sends (on the runner, or on the caller for Cleanup) ----------------------

bool isLimitedKind(ProcessKind kind) { return kind == ProcessKind::Client || kind == ProcessKind::Server; }

void sendEvent(ZTallyClient* client, ProcessKind kind, const std::string& name, const ReportFields& fields,
               bool bypassLimits) {
    if (isLimitedKind(kind) && !bypassLimits &&
        !checkEventLimit(reportingConfigFor(static_cast<int>(kind)), name, true)) {
        return;
    }
    if (!client->logEvent(name, detail::toClientFields(fields))) {
        ORVO_LOG_WARN(kTag) << "reporting_event result=failed stage=sdk";
    }
    client->flush();
}

void sendPageView(ZTallyClient* client, ProcessKind kind, const std::string& name, ReportFields fields,
                  bool bypassLimits) {
    if (isLimitedKind(kind) && !bypassLimits &&
        !checkPageViewLimit(reportingConfigFor(static_cast<int>(kind)), name, true)) {
        return;
    }
    fields.add("page_name", name);
    if (!client->logEvent("BRANTOL_page_view", detail::toClientFields(fields))) {
        ORVO_LOG_WARN(kTag) << "reporting_page_view result=failed stage=sdk";
    }
    client->flush();
}

void sendRawJson(ZTallyClient* client, ProcessKind kind, const std::string& name, const std::string& json,
                 bool bypassLimits) {
    if (isLimitedKind(kind) && !bypassLimits &&
        !checkEventLimit(reportingConfigFor(static_cast<int>(kind)), name, true)) {
        return;
    }
    if (!client->logRawEvent(name, json)) {
        ORVO_LOG_WARN(kTag) << "reporting_raw_json result=failed stage=sdk";
    }
    client->flush();
}

// The caller holds the lock.
bool acceptsReports(const RuntimeState& s) {
    return s.running && !s.closing && s.client && (s.runner || s.processKind == ProcessKind::Cleanup);
}

// The caller holds the lock. Each operation has its own rate-limited lines.
template <typename Send>
void postReportTask(RuntimeState& s, const char* operation, Send send) {
    if (s.running && !s.closing && s.client && s.runner) {
        if (!s.runner->postTask(std::move(send))) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "reporting_task result=dropped operation=" << operation << " reason=runner_stopped";
        }
    } else {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "reporting_task result=dropped operation=" << operation << " reason=not_running";
    }
}

}  // namespace

// ---- lifecycle ------------------------------------------------------------------

bool init(const InitOptions& options) {
    ReportContext context = options.context;
    detail::warnIncompleteContext(context);
    ClientFields contextFields = detail::buildContextFields(options.processKind, options.appStartSource, context);

    const AnalyticsSettings settings = currentAnalyticsSettings();
    detail::ClientOptions clientOptions;
    clientOptions.appKey = detail::useTestAppKey() ? settings.testAppKey : settings.productionAppKey;
    clientOptions.appVersion = context.appVersion;
    clientOptions.userId = context.userId;
    clientOptions.deviceId = context.deviceId;
    const std::filesystem::path folder =
        utils::getLogBaseFolder(processKindFolderName(options.processKind), hasDataFolderOneLevelUp(options.processKind));
    if (!folder.empty()) clientOptions.dataFilePath = folder / "ztally.data";
    clientOptions.configAttempts = options.configAttempts;

    RuntimeState& s = state();
    std::unique_lock lock(s.mutex);
    if (s.initializing || s.closing) {
        ORVO_LOG_WARN(kTag) << "reporting_init result=skipped reason=busy";
        return false;
    }
    if (s.running) {
        if (s.processKind == options.processKind && s.appStartSource == options.appStartSource) return true;
        ORVO_LOG_ERROR(kTag) << "reporting_init result=failed reason=conflict old_process="
                             << processKindLogName(s.processKind)
                             << " new_process=" << processKindLogName(options.processKind);
        return false;
    }
    std::unique_ptr<ZTallyClient> client = detail::makeClient(options.processKind);
    if (!client) {
        ORVO_LOG_ERROR(kTag) << "reporting_init result=failed reason=client_unavailable";
        return false;
    }
    s.initializing = true;

    auto fail = [&s](std::unique_lock<std::mutex>& held) {
        TakenState taken = takeRuntimeState(s);
        held.unlock();
        s.changed.notify_all();
        destroyTaken(taken);
        return false;
    };

    std::optional<bool> started;
    if (options.processKind == ProcessKind::Cleanup) {
        s.client = std::move(client);
        lock.unlock();
        ZTallyClient* current = nullptr;
        {
            std::lock_guard again(s.mutex);
            current = s.client.get();
        }
        try {
            started = current && current->initialize(clientOptions, contextFields);
        } catch (const std::exception& e) {
            ORVO_LOG_ERROR(kTag) << "reporting_init result=failed stage=sdk_init reason=exception error="
                                 << exceptionText(e);
        } catch (...) {
            ORVO_LOG_ERROR(kTag) << "reporting_init result=failed stage=sdk_init reason=unknown_exception";
        }
    } else {
        s.runner.reset();
        s.runner = utils::thread_runtime::createThreadRunner(kRunnerName);
        if (!s.runner->start()) {
            ORVO_LOG_ERROR(kTag) << "reporting_init result=failed stage=start_ztally_runner";
            s.client = std::move(client);
            return fail(lock);
        }
        s.client = std::move(client);
        ZTallyClient* current = s.client.get();
        auto task = postSyncBoolTask(*s.runner, [current, clientOptions, contextFields] {
            return current->initialize(clientOptions, contextFields);
        });
        if (!task.posted) {
            ORVO_LOG_ERROR(kTag) << "reporting_init result=failed stage=post_init_task";
            return fail(lock);
        }
        lock.unlock();
        started = task.wait("ztally_init");
    }

    if (started.value_or(false)) {
        lock.lock();
        s.running = true;
        s.initializing = false;
        s.processKind = options.processKind;
        s.appStartSource = options.appStartSource;
        s.context = std::move(context);
        lock.unlock();
        s.changed.notify_all();
        ORVO_LOG_INFO(kTag) << "reporting_init result=success process=" << processKindLogName(options.processKind);
        return true;
    }
    ORVO_LOG_ERROR(kTag) << "reporting_init result=failed stage=sdk_init process="
                         << processKindLogName(options.processKind);
    lock.lock();
    return fail(lock);
}

void refreshContext(ReportContext context) {
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running || s.closing || !s.client || !s.runner) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_context_refresh result=skipped reason=not_running";
        return;
    }
    s.context = std::move(context);
    detail::warnIncompleteContext(s.context);
    ClientFields fields = detail::buildContextFields(s.processKind, s.appStartSource, s.context);
    ZTallyClient* client = s.client.get();
    std::string userId = s.context.userId;
    if (!s.runner->postTask([client, fields = std::move(fields), userId = std::move(userId)] {
            client->updateContext(fields);
            client->changeUser(userId);
        })) {
        ORVO_LOG_WARN(kTag) << "reporting_context_refresh result=failed reason=runner_stopped";
    }
}

void uninit() {
    RuntimeState& s = state();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&s] { return !s.initializing; });
    if (!s.running || s.closing || !s.client) return;
    s.closing = true;
    if (s.processKind == ProcessKind::Cleanup) {
        lock.unlock();
        flushSynchronously(true);
    } else if (s.runner) {
        ZTallyClient* client = s.client.get();
        auto task = postSyncVoidTask(*s.runner, [client] { client->flush(); });
        lock.unlock();
        task.wait("final_flush");
    } else {
        lock.unlock();
    }
    lock.lock();
    TakenState taken = takeRuntimeState(s);
    lock.unlock();
    destroyTaken(taken);
    ORVO_LOG_INFO(kTag) << "reporting_close result=success";
}

bool isRunning() {
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    return s.running && !s.closing;
}

// ---- report calls -------------------------------------------------------------

void reportFields(std::string_view name, ReportFields fields, bool bypassLimits) {
    if (name.empty()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_event result=rejected reason=empty_name";
        return;
    }
    if (detail::invokeReportCallHook(testing::ReportCallKind::Event, name, fields, {}, bypassLimits)) return;
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (!acceptsReports(s)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_event result=dropped reason=not_running";
        return;
    }
    ZTallyClient* client = s.client.get();
    if (s.processKind == ProcessKind::Cleanup) {
        sendEvent(client, ProcessKind::Cleanup, std::string(name), fields, bypassLimits);
        return;
    }
    postReportTask(s, "event",
                   [client, kind = s.processKind, name = std::string(name), fields = std::move(fields), bypassLimits] {
                       sendEvent(client, kind, name, fields, bypassLimits);
                   });
}

void reportFields(std::string_view name, bool bypassLimits) { reportFields(name, ReportFields{}, bypassLimits); }

void reportPageView(std::string_view name, ReportFields fields, bool bypassLimits) {
    if (name.empty()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_page_view result=rejected reason=empty_name";
        return;
    }
    if (detail::invokeReportCallHook(testing::ReportCallKind::PageView, name, fields, {}, bypassLimits)) return;
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (!acceptsReports(s)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_page_view result=dropped reason=not_running";
        return;
    }
    ZTallyClient* client = s.client.get();
    if (s.processKind == ProcessKind::Cleanup) {
        sendPageView(client, ProcessKind::Cleanup, std::string(name), std::move(fields), bypassLimits);
        return;
    }
    postReportTask(s, "page_view",
                   [client, kind = s.processKind, name = std::string(name), fields = std::move(fields),
                    bypassLimits]() mutable { sendPageView(client, kind, name, std::move(fields), bypassLimits); });
}

void reportPageView(std::string_view name, bool bypassLimits) { reportPageView(name, ReportFields{}, bypassLimits); }

void reportRawJson(std::string_view name, std::string_view json, bool bypassLimits) {
    if (name.empty()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_raw_json result=rejected reason=empty_name";
        return;
    }
    ReportFields none;
    if (detail::invokeReportCallHook(testing::ReportCallKind::RawJson, name, none, json, bypassLimits)) return;
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    if (!acceptsReports(s)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "reporting_raw_json result=dropped reason=not_running";
        return;
    }
    ZTallyClient* client = s.client.get();
    if (s.processKind == ProcessKind::Cleanup) {
        sendRawJson(client, ProcessKind::Cleanup, std::string(name), std::string(json), bypassLimits);
        return;
    }
    postReportTask(s, "raw_json",
                   [client, kind = s.processKind, name = std::string(name), json = std::string(json), bypassLimits] {
                       sendRawJson(client, kind, name, json, bypassLimits);
                   });
}

// ---- test hooks that need the state -----------------------------------------------

namespace testing {

void resetRuntime() {
    RuntimeState& s = state();
    TakenState taken;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
        taken = takeRuntimeState(s);
    }
    s.changed.notify_all();
    destroyTaken(taken);
}

void flush() {
    RuntimeState& s = state();
    ProcessKind kind;
    {
        std::lock_guard lock(s.mutex);
        kind = s.processKind;
    }
    if (kind == ProcessKind::Cleanup) {
        flushSynchronously(false);
        return;
    }
    std::unique_lock lock(s.mutex);
    if (!(s.running && !s.closing && s.client && s.runner)) return;
    ZTallyClient* client = s.client.get();
    auto task = postSyncVoidTask(*s.runner, [client] { client->flush(); });
    lock.unlock();
    task.wait("test_flush");
}

}  // namespace testing
}  // namespace shared::reporting
