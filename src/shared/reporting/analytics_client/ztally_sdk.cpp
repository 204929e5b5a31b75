/*
 * Starts, configures and ends client instances and hands out one shared instance per name. Init
 * stores the options, restores the saved queue, opens a session and starts the timer, then claims
 * the configuration fetch and runs it inline or on a detached thread. Events logged before the
 * configuration arrives are drained afterwards. Background work runs on the timer or through
 * StartDetached, whose count lets the destructor wait before it writes the remaining events to
 * disk. Init has to come before the event calls, which drop events while the app key is empty.
 */
#include "shared/reporting/analytics_client/ztally_sdk.h"

#include <map>
#include <memory>

#include "shared/reporting/analytics_client/ztally_http.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {

Sdk& Sdk::GetInstance(const std::string& name) {
    // The instances' timers may be uploading until the registry goes away at
    // exit; the TLS library set up first is cleaned up after it.
    static const bool httpReady = [] {
        HttpGlobalInit();
        return true;
    }();
    (void)httpReady;
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<Sdk>> registry;
    std::lock_guard lock(registryMutex);
    // Indexing creates an empty slot for a new name. The slot holds a pointer, so the returned
    // reference stays valid while the map grows and after the lock is released.
    auto& slot = registry[name];
    if (!slot) {
        slot = std::make_unique<Sdk>();
        slot->logger_.tag = name;
    }
    return *slot;
}

Sdk::Sdk() = default;

// The order matters: the detached bodies use this object and may still move events between the
// queues, so the dump comes after the wait.
Sdk::~Sdk() {
    timer_.Stop();
    {
        std::unique_lock lock(detached_mutex_);
        detached_done_.wait(lock, [this] { return detached_count_ == 0; });
    }
    DumpQueueToDisk();
}

void Sdk::StartDetached(std::function<void()> body) {
    {
        std::lock_guard lock(detached_mutex_);
        // Counted before the thread exists, so a destructor that runs at once already sees it.
        ++detached_count_;
    }
    // The body must catch its own exceptions: one that left the thread function would end the
    // process.
    std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(detached_mutex_);
        --detached_count_;
        // Notified with the mutex still held. Otherwise the destructor could see a count of zero
        // and destroy the condition variable while this call is still using it.
        detached_done_.notify_all();
    }).detach();
}

// Replaces a running timer. The interval is read here, so Init has to store flush_interval_ms_
// before the call.
void Sdk::StartTimer() {
    timer_.Stop();
    timer_.running = true;
    timer_.SetInterval(
        [this] {
            try {
                Flush();
            } catch (const std::exception& e) {
                logger_.Log(kLogError, "timer Flush exception:", e.what());
            } catch (...) {
                logger_.Log(kLogError, "timer Flush exception: unknown");
            }
        },
        flush_interval_ms_);
}

void Sdk::WriteLog(std::int32_t level, const std::string& message) { logger_.Log(level, message); }

void Sdk::OnlineLog(std::int32_t level, const std::string& text,
                    const std::function<void(const std::string&)>& callback) {
    std::string payload;
    try {
        nlohmann::json object;
        object["message"] = text;
        object["level"] = level == kLogWarning ? "WARNING" : level == kLogError ? "ERROR" : "INFO";
        object["source"] = "ztally-sdk";
        nlohmann::json extra;
        extra["sdk_version"] = "2.8.0";
        extra["local_time"] = LocalTimeString();
        {
            // Logging may lead here through the logger's text callback, so code that holds
            // identity_mutex_ must not log: the mutex is not recursive and the thread would block
            // itself.
            std::lock_guard lock(identity_mutex_);
            if (!user_id_.empty()) extra["uid"] = user_id_;
            if (!device_id_.empty()) extra["device_id"] = device_id_;
        }
        object["extra"] = extra;
        payload = DumpJson(object);
    } catch (...) {
        payload = R"({"message":"ztally online_logger_callback build payload failed","level":"ERROR"})";
    }
    try {
        // What the callback throws is dropped without a log line, since logging it could come
        // straight back to this function.
        callback(payload);
    } catch (...) {
    }
}

bool Sdk::Init(SdkOptions& options) {
    logger_.min_level = options.log_level;
    logger_.output = options.log_output;
    if (options.log_line_callback) logger_.line_callback = options.log_line_callback;
    if (options.online_log_callback) {
        // The callback is copied into the lambda because the options belong to the caller and may
        // be gone when a later line is logged.
        logger_.text_callback = [this, callback = options.online_log_callback](std::int32_t level,
                                                                               const std::string& text) {
            OnlineLog(level, text, callback);
        };
    }
    logger_.Log(kLogDebug, "Sdk::Init()");

    // The paths are stored first because the queue restore and the device id lookup below take no
    // path of their own.
    data_file_path_ = options.data_file_path;
    staging_file_path_ = options.staging_file_path;
    LoadQueueFromDisk();

    app_key_ = options.app_key;
    app_version_code_ = options.app_version_code;
    app_version_ = options.app_version;
    SetDeviceId(options.device_id.empty() ? LoadDeviceId() : options.device_id);
    system_type_ = options.system_type.empty() ? GetOsName() : options.system_type;
    system_version_ = options.system_version.empty() ? GetOsVersion() : options.system_version;

    async_enqueue_ = options.async_enqueue;
    default_send_now_ = options.default_send_now;
    max_send_queue_ = options.max_send_queue;
    enable_timer_ = options.enable_timer;
    flush_interval_ms_ = options.flush_interval_ms;
    gzip_enabled_ = options.gzip_enabled;
    throttle_interval_ms_ = options.throttle_interval_ms;
    config_attempts_ = options.config_attempts;
    max_pending_queue_ = options.max_pending_queue;
    upload_backoff_initial_ms_ = options.upload_backoff_initial_ms;
    upload_backoff_max_ms_ = options.upload_backoff_max_ms;
    ca_file_ = options.ca_file;
    // Trailing slashes go because request paths are appended with a leading one: "api//" becomes
    // "api". A lone "/" stays.
    sdk_api_url_ = options.sdk_api_url;
    while (sdk_api_url_.size() > 1 && sdk_api_url_.back() == '/') sdk_api_url_.pop_back();

    // Logs the length only, as the key itself serves as the request's auth token.
    logger_.Log(kLogDebug, "appkey:", static_cast<std::uint64_t>(app_key_.size()));
    EnsureSession(true);
    if (enable_timer_) {
        StartTimer();
        logger_.Log(kLogDebug, "timer thread start");
    }
    config_state_ = kFetching;

    bool fetchDue = false;
    bool expected = false;
    // Claimed before the events below are logged, so a refresh attempted meanwhile fails on the
    // flag and no second fetch starts beside this one.
    if (!app_key_.empty() && refresh_in_progress_.compare_exchange_strong(expected, true)) {
        last_refresh_attempt_ = NowMs();
        fetchDue = true;
    }
    // The user is set before the launch event, so that event already carries the uid.
    if (!options.user_id.empty()) ChangeUser(options.user_id);
    if (options.log_launch_event) LogLaunchAppEvent();

    if (!fetchDue) {
        logger_.Log(kLogWarning, "Init: config refresh already in progress");
        return true;
    }
    if (options.async_init) {
        StartDetached([this] {
            try {
                if (GetProjectConfig()) {
                    // Ready is stored before the drain. In the reverse order, an event that became
                    // pending between the two steps would miss the drain.
                    config_state_ = kReady;
                    DrainPendingQueue();
                    logger_.Log(kLogDebug, "sdk init end (config ready)");
                } else {
                    logger_.Log(kLogWarning, "Init: async GetProjectConfig failed, will retry on demand");
                }
            } catch (const std::exception& e) {
                logger_.Log(kLogError, "async init thread exception:", e.what());
            } catch (...) {
                logger_.Log(kLogError, "async init thread exception: unknown");
            }
            // Reached after success, failure and exception alike. If the flag stayed set,
            // TryBeginConfigRefresh would refuse every later refresh.
            refresh_in_progress_ = false;
        });
        logger_.Log(kLogDebug, "sdk init returning (async)");
        return true;
    }
    bool fetched = false;
    try {
        fetched = GetProjectConfig();
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Init: sync GetProjectConfig exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Init: sync GetProjectConfig exception: unknown");
    }
    refresh_in_progress_ = false;
    if (fetched) {
        config_state_ = kReady;
        DrainPendingQueue();
        logger_.Log(kLogDebug, "sdk init end (config ready)");
        return true;
    }
    logger_.Log(kLogWarning, "Init: sync GetProjectConfig failed, events will buffer in pending queue");
    // The instance stays usable: the state is still kFetching, so TryBeginConfigRefresh permits a
    // new fetch once the throttle interval has passed.
    return false;
}

std::size_t Sdk::PendingQueueSize() {
    std::lock_guard lock(pending_queue_mutex_);
    return pending_queue_.size();
}

std::size_t Sdk::SendQueueSize() {
    std::lock_guard lock(send_queue_mutex_);
    return send_queue_.size();
}

// Does not apply the suspend deadline: an expired id is still returned until LogEvent or
// EnsureSession clears it.
std::string Sdk::SessionId() {
    std::lock_guard lock(identity_mutex_);
    return session_id_;
}

std::string Sdk::DeviceId() {
    std::lock_guard lock(identity_mutex_);
    return device_id_;
}

}  // namespace ztally
