/*
 * Keeps one process-wide crash-report session behind a single mutex and an initialized flag. init
 * checks its options, hands them to the SDK and raises the flag; before that, and again after
 * close, setTag, setUser, capture and flush log a counted warning and do nothing else. capture
 * turns a CrashEvent into an SDK value tree, sends it and returns the event id as text. SDK log
 * lines come back through forwardSdkLog to sdkLogCallback, which takes no lock because the SDK may
 * log while init or flush holds the mutex.
 */
#include "shared/crash_reporting/crash_reporting.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/process_self.h"
#include "shared/crash_reporting/sentry/sentry.h"
#include "utils/log/log.h"

namespace shared::crash_reporting {
namespace {

constexpr const char* kTag = "CrashReport";
// The maker's crash-report project; replaceable through setDsn.
constexpr const char* kBuiltInDsn = "https://4f1c2a9e7b3d48e6a05c9d2b8e1f7a36@crash.hollin.cn/42";

struct ModuleState {
    // Guards both fields below and is not recursive, so a function that holds it must not call
    // isInitialized, defaultDsn or another function that locks.
    std::mutex mutex;
    bool initialized = false;
    std::string dsn;  // empty: the built-in one
};

// Each counted line has one process-wide counter, shared by every thread and
// call site: the SDK's own threads report through sdkLogCallback, and a
// per-thread count would let each of them repeat the first line.
enum CountedLine : std::size_t {
    kTagNotInitialized,
    kTagEmptyKey,
    kUserNotInitialized,
    kCaptureNotInitialized,
    kExtraEmptyKey,
    kCaptureTagEmptyKey,
    kFlushNotInitialized,
    kSdkLogError,
    kSdkLogWarning,
    // Must stay last: its value is the size of the counter array, so a new line goes above it.
    kCountedLineCount
};

// The occurrence number when this one is written (the first, then every
// 100th), else 0.
std::uint32_t nextOccurrence(CountedLine line) {
    static std::array<std::atomic<std::uint32_t>, kCountedLineCount> counters{};
    // fetch_add returns the old value, hence the + 1: the first call gives 1 and is written, calls
    // 2 to 99 give 0, call 100 gives 100. Relaxed order is enough because the counter guards no
    // other data.
    const std::uint32_t n = counters[line].fetch_add(1, std::memory_order_relaxed) + 1;
    return (n == 1 || n % 100 == 0) ? n : 0;
}

// The empty branch plus else lets the caller append << text to the LogLine, and keeps an else
// after the macro from binding to this if. The level is tested first, so a line that is switched
// off uses up no occurrence number.
#define CRASH_LOG_COUNTED(level, line)                                                                   \
    if (std::uint32_t crashOccurrence_ = 0;                                                              \
        !::utils::isLogEnabled(level) || (crashOccurrence_ = nextOccurrence(line)) == 0) {               \
    } else                                                                                               \
        ::utils::LogLine((level), kTag, __FILE__, __LINE__, crashOccurrence_)

// A function-local static is built on first use, and the language makes that first call
// thread-safe, so other static initialisers may call in early.
ModuleState& module() {
    static ModuleState state;
    return state;
}

// Event levels start at 0 for debug while the SDK starts at -1, so each shifts down by one: 0
// becomes -1, 3 becomes 2 (error), 4 becomes 3 (fatal). Anything from 5 up is out of range and is
// sent as info.
sentry_level_t toSdkLevel(std::uint32_t level) {
    if (level >= 5) return SENTRY_LEVEL_INFO;
    return static_cast<sentry_level_t>(static_cast<int>(level) - 1);
}

void forwardSdkLog(sentry_level_t level, const char* message, void*) {
    sdkLogCallback(static_cast<std::int32_t>(level), message);
}

// Caller holds the mutex.
void applyUser(const std::optional<std::string>& userId) {
    if (userId && !userId->empty()) {
        sentry_value_t user = sentry_value_new_object();
        sentry_value_set_by_key(user, "id", sentry_value_new_string(userId->c_str()));
        // The SDK takes over the user object, so it is not released here.
        sentry_set_user(user);
    } else {
        sentry_remove_user();
    }
}

// The SDK returns a nil id when it did not take the event; both the hyphenated and the plain
// 32-digit spelling are matched.
bool isNilId(const std::string& id) {
    return id.empty() || id == "00000000-0000-0000-0000-000000000000" || id == std::string(32, '0');
}

}  // namespace

// For logs/app.log this adds logs/app.log, then logs/app.1.log to logs/app.10.log. Nothing checks
// that the files exist, and the call must come before init, which reads the list once.
void addLogAttachments(CrashReportingOptions& options, const std::filesystem::path& logFile) {
    options.attachments.push_back(logFile);
    const std::string stem = logFile.stem().string();
    const std::string extension = logFile.extension().string();
    for (int n = 1; n <= 10; ++n) {
        options.attachments.push_back(logFile.parent_path() / (stem + "." + std::to_string(n) + extension));
    }
}

InitResult init(const CrashReportingOptions& options) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    // A second init changes nothing: its tags, user and attachments are ignored until close has
    // run.
    if (m.initialized) return InitResult::AlreadyStarted;
    if (options.dsn.empty()) {
        ORVO_LOG_WARN(kTag) << "crash_reporting_init result=failed reason=dsn_missing";
        return InitResult::Failed;
    }
    if (options.release.empty()) {
        ORVO_LOG_WARN(kTag) << "crash_reporting_init result=failed reason=release_missing";
        return InitResult::Failed;
    }
    if (options.environment.empty()) {
        ORVO_LOG_WARN(kTag) << "crash_reporting_init result=failed reason=environment_missing";
        return InitResult::Failed;
    }
    // Runs after the text checks because it creates directories on disk. All checks precede
    // sentry_options_new, so their early returns have no SDK object to release.
    if (!detail::prepareDatabaseDirectory(options.databasePath)) {
        ORVO_LOG_WARN(kTag) << "crash_reporting_init result=failed reason=database_unavailable";
        return InitResult::Failed;
    }
    if (!detail::isUsableHandler(options.handlerPath)) {
        ORVO_LOG_WARN(kTag) << "crash_reporting_init result=failed reason=handler_unavailable";
        return InitResult::Failed;
    }
    sentry_options_t* sdkOptions = sentry_options_new();
    sentry_options_set_dsn(sdkOptions, options.dsn.c_str());
    sentry_options_set_handler_path(sdkOptions, options.handlerPath.c_str());
    sentry_options_set_database_path(sdkOptions, options.databasePath.c_str());
    for (const auto& attachment : options.attachments) {
        if (attachment.empty()) {
            ORVO_LOG_WARN(kTag) << "crash_attachment result=skipped reason=empty_path";
            continue;
        }
        sentry_options_add_attachment(sdkOptions, attachment.c_str());
    }
    sentry_options_set_release(sdkOptions, options.release.c_str());
    sentry_options_set_environment(sdkOptions, options.environment.c_str());
    sentry_options_set_debug(sdkOptions, options.debug ? 1 : 0);
    // The SDK's log lines are routed here only in debug mode. The logger has to be set before
    // sentry_init, which may already log.
    if (options.debug) sentry_options_set_logger(sdkOptions, forwardSdkLog, nullptr);
    // sentry_init takes ownership of sdkOptions, so neither path frees it.
    if (sentry_init(sdkOptions) != 0) {
        ORVO_LOG_ERROR(kTag) << "crash_reporting_init result=failed stage=sdk_init";
        return InitResult::Failed;
    }
    // Raised only once the SDK runs, so a failed init can be tried again.
    m.initialized = true;
    for (const auto& [key, value] : options.tags) {
        if (key.empty()) {
            CRASH_LOG_COUNTED(utils::kLogWarn, kTagEmptyKey) << "crash_tag result=skipped reason=empty_key";
            continue;
        }
        sentry_set_tag(key.c_str(), value.c_str());
    }
    if (options.userId && !options.userId->empty()) applyUser(options.userId);
    ORVO_LOG_INFO(kTag) << "crash_reporting_init result=success debug=" << (options.debug ? 1 : 0)
                        << " attachment_count=" << options.attachments.size();
    return InitResult::Started;
}

void close() {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) return;
    // Runs under the mutex, so no tag, user or capture call from this module can reach the SDK
    // while it shuts down. The endpoint stored by setDsn survives for a later init.
    sentry_close();
    m.initialized = false;
    ORVO_LOG_INFO(kTag) << "crash_reporting_close result=success";
}

bool isInitialized() {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    return m.initialized;
}

void setTag(const std::string& key, const std::string& value) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kTagNotInitialized) << "crash_tag result=skipped reason=not_initialized";
        return;
    }
    if (key.empty()) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kTagEmptyKey) << "crash_tag result=skipped reason=empty_key";
        return;
    }
    sentry_set_tag(key.c_str(), value.c_str());
}

void setUser(const std::optional<std::string>& userId) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kUserNotInitialized) << "crash_user result=skipped reason=not_initialized";
        return;
    }
    applyUser(userId);
}

std::optional<std::string> capture(const CrashEvent& event) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kCaptureNotInitialized) << "crash_capture result=skipped reason=not_initialized";
        return std::nullopt;
    }
    if (event.message.empty()) {
        ORVO_LOG_WARN(kTag) << "crash_capture result=rejected reason=empty_message";
        return std::nullopt;
    }
    sentry_value_t value = sentry_value_new_message_event(
        toSdkLevel(event.level), event.logger.empty() ? "custom" : event.logger.c_str(), event.message.c_str());
    // An event without extras gets no "extra" key at all; the tags below work the same way.
    // Entries with an empty key are dropped one by one and the event is still sent.
    if (!event.extras.empty()) {
        sentry_value_t extra = sentry_value_new_object();
        for (const auto& [key, text] : event.extras) {
            if (key.empty()) {
                CRASH_LOG_COUNTED(utils::kLogWarn, kExtraEmptyKey) << "crash_extra result=skipped reason=empty_key";
                continue;
            }
            sentry_value_set_by_key(extra, key.c_str(), sentry_value_new_string(text.c_str()));
        }
        // Ownership of extra moves into the event, and capturing the event later hands over the
        // whole tree.
        sentry_value_set_by_key(value, "extra", extra);
    }
    if (!event.tags.empty()) {
        sentry_value_t tags = sentry_value_new_object();
        for (const auto& [key, text] : event.tags) {
            if (key.empty()) {
                CRASH_LOG_COUNTED(utils::kLogWarn, kCaptureTagEmptyKey) << "crash_capture_tag result=skipped reason=empty_key";
                continue;
            }
            sentry_value_set_by_key(tags, key.c_str(), sentry_value_new_string(text.c_str()));
        }
        sentry_value_set_by_key(value, "tags", tags);
    }
    const sentry_uuid_t uuid = sentry_capture_event(value);
    // 36 characters of hyphenated id plus the terminating zero.
    char text[37] = {};
    sentry_uuid_as_string(&uuid, text);
    std::string id(text);
    if (isNilId(id)) return std::nullopt;
    return id;
}

bool flush(std::uint64_t timeoutMs) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    if (!m.initialized) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kFlushNotInitialized) << "crash_flush result=skipped reason=not_initialized";
        return false;
    }
    // Non-zero means the queue was not emptied within timeoutMs; the caller sees the same false as
    // when not initialized.
    if (sentry_flush(timeoutMs) != 0) {
        ORVO_LOG_WARN(kTag) << "crash_flush result=failed timeout_ms=" << timeoutMs;
        return false;
    }
    return true;
}

std::filesystem::path defaultHandlerPath() {
    const std::filesystem::path directory = platform::executableDirectory();
    // The bare name is a relative path, so the handler check in init then looks in the current
    // directory.
    if (directory.empty()) return "crashpad_handler";
    return directory / "crashpad_handler";
}

std::string defaultDsn() {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    return m.dsn.empty() ? std::string(kBuiltInDsn) : m.dsn;
}

// Only stores the text: init reads options.dsn, so a caller has to copy defaultDsn() into the
// options for it to take effect.
void setDsn(const std::string& dsn) {
    ModuleState& m = module();
    std::lock_guard lock(m.mutex);
    m.dsn = dsn;
}

void sdkLogCallback(std::int32_t sdkLevel, const char*) {
    // Fatal (3) shares the error branch and its counter; info and debug are dropped.
    if (sdkLevel >= static_cast<std::int32_t>(SENTRY_LEVEL_ERROR)) {
        CRASH_LOG_COUNTED(utils::kLogError, kSdkLogError) << "crash_sdk_log level=error";
    } else if (sdkLevel == static_cast<std::int32_t>(SENTRY_LEVEL_WARNING)) {
        CRASH_LOG_COUNTED(utils::kLogWarn, kSdkLogWarning) << "crash_sdk_log level=warning";
    }
}

}  // namespace shared::crash_reporting
