#pragma once

// ztally::Sdk, the system's own client of the analytics backend.
//
// Events become JSON texts (ztally_sdk_events.cpp) and wait in two queues
// (ztally_sdk_queues.cpp): the pending queue until the project configuration
// has been fetched from "/sdk/project_config" (ztally_sdk_config.cpp), then
// the send queue, whose content Flush uploads as one gzip batch
// (ztally_sdk_upload.cpp). Unsent events are written to the staging file when
// the instance ends and read back at the next Init; the data file keeps the
// device id and its first-start time.
//
// Threading: every public operation may be called from any thread and
// catches its own errors (nothing propagates; failures are results). Own
// threads: the periodic flush timer, the detached first fetch, refresh and
// (optionally) enqueue threads; the destructor waits for the detached ones.
// The queues, the global parameters, the identity (user, session) and the
// configuration each have their own mutex; only Flush nests (flush mutex,
// then the send queue's).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_client/ztally_event_params.h"
#include "shared/reporting/analytics_client/ztally_logger.h"
#include "shared/reporting/analytics_client/ztally_project_config.h"
#include "shared/reporting/analytics_client/ztally_timer.h"

namespace ztally {

// Built-in base addresses of the three backend regions (first byte of the
// decoded app key: 0 domestic, 1 overseas, 16 test).
inline constexpr const char* kDomesticApiBase = "https://tally.hollin.cn";
inline constexpr const char* kOverseasApiBase = "https://tally.hollin.com";
inline constexpr const char* kTestApiBase = "https://tally-test.hollin.cn";

// The base address of the region that `regionByte` names; null for a byte
// that names no region.
const char* RegionApiBase(unsigned char regionByte);

struct SdkOptions {
    SdkOptions(std::string appKey, std::string appVersionCode)
        : app_key(std::move(appKey)), app_version_code(std::move(appVersionCode)) {}

    std::int32_t log_level = kLogWarning;
    std::int32_t log_output = 1;
    std::function<void(std::int32_t, const std::string&)> log_line_callback;
    std::function<void(const std::string&)> online_log_callback;
    std::string app_key;
    std::string user_id;
    std::string device_id;
    std::string system_type;
    std::string system_version;
    std::string app_version_code;
    std::int64_t app_version = 0;
    std::string data_file_path;
    std::string staging_file_path;
    std::string sdk_api_url;
    bool async_enqueue = false;
    std::int16_t default_send_now = -1;
    std::uint64_t max_send_queue = 1000;
    bool enable_timer = true;
    std::uint32_t flush_interval_ms = 2000;
    bool log_launch_event = false;
    bool gzip_enabled = true;
    std::int64_t throttle_interval_ms = 30000;
    std::int32_t config_attempts = 4;
    bool async_init = true;
    std::uint64_t max_pending_queue = 1000;
    // After a failed upload no batch is sent for this long; the pause doubles
    // with every further failure up to the maximum and ends with a success.
    std::int64_t upload_backoff_initial_ms = 2000;
    std::int64_t upload_backoff_max_ms = 300000;
    // PEM file of trusted CAs for every request; empty = the system store.
    std::string ca_file;
};

enum ConfigState : std::int32_t { kNotStarted = 0, kFetching = 1, kReady = 2 };

class Sdk {
public:
    // The process-wide instance of that name, made on first use and kept
    // until process exit.
    static Sdk& GetInstance(const std::string& name = "_DEFAULT_");

    // Instances are normally reached through GetInstance; tests make their own.
    Sdk();
    ~Sdk();
    Sdk(const Sdk&) = delete;
    Sdk& operator=(const Sdk&) = delete;

    bool Init(SdkOptions& options);
    void WriteLog(std::int32_t level, const std::string& message);

    // Events (ztally_sdk_events.cpp).
    bool LogEvent(const std::string& name, const std::string& params = {}, std::int16_t send_now = 0);
    bool LogEvent(const std::string& name, const EventParams& params, std::int16_t send_now = 0);
    bool LogUserProfileEvent(const std::string& name, const std::string& params, std::int16_t send_now = 0);
    bool LogItemEvent(const std::string& name, const std::string& params, std::int16_t send_now = 0);
    bool SetItem(const std::string& itemType, const std::string& itemId, const std::string& properties,
                 std::int16_t send_now = 0);
    bool DeleteItem(const std::string& itemType, const std::string& itemId, std::int16_t send_now = 0);
    bool LogPageViewEvent(const std::string& pageName);
    bool LogLaunchAppEvent();
    bool ChangeUser(const std::string& userId);
    bool ClearUser();
    void SetGlobalParams(const nlohmann::json& params);
    void SetGlobalParams(const EventParams& params) { SetGlobalParams(params.Json()); }
    void SuspendSession();
    void ResumeSession();
    void EnsureSession(bool create);
    bool CheckEventName(const std::string& name);
    bool CheckParamKey(const std::string& key);
    bool BuildEventJson(const std::string& name, const std::string& params, bool property, bool withProject,
                        std::string& eventText, std::string& uniqueId);

    // Configuration (ztally_sdk_config.cpp).
    bool GetProjectConfig();
    void TryRefreshConfigAsync();
    bool TryBeginConfigRefresh(bool force);

    // Queues and files (ztally_sdk_queues.cpp).
    // `withProject` false: the event was built before the configuration was
    // ready, so it has no "project" and "secret" yet and goes through the
    // pending queue, whose drain adds them, even if the configuration became
    // ready since.
    void EnqueueEventOrPending(const std::string& event, bool flush, bool withProject = true);
    void EventEnqueue(const std::string& event, bool flush);
    void DrainPendingQueue();
    void LoadQueueFromDisk();
    void DumpQueueToDisk();
    std::string ReadDataFile(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& defaultValue);
    bool WriteDataFile(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value);
    void SetDeviceId(const std::string& deviceId);
    std::string LoadDeviceId();

    // Upload (ztally_sdk_upload.cpp).
    bool Flush();

    // Read-only views for embedding code and tests.
    ConfigState GetConfigState() const { return static_cast<ConfigState>(config_state_.load()); }
    std::size_t PendingQueueSize();
    std::size_t SendQueueSize();
    std::string SessionId();
    std::string DeviceId();
    std::int64_t InitTimestamp() const { return init_timestamp_; }
    std::int64_t SessionContinueMs() const { return session_continue_ms_.load(); }
    Logger& GetLogger() { return logger_; }

private:
    struct PropertyEventTexts {
        const char* beforeInit;
        const char* debug;
        const char* exception;
    };
    bool LogPropertyEvent(const PropertyEventTexts& texts, const std::string& name, const std::string& params,
                          std::int16_t send_now);

    void OnlineLog(std::int32_t level, const std::string& text,
                   const std::function<void(const std::string&)>& callback);
    std::string ApiBaseUrl(bool& ok);
    ProjectConfig CurrentConfig();
    void StartTimer();
    // Runs `body` on a detached thread the destructor waits for.
    void StartDetached(std::function<void()> body);

    Timer timer_;
    Logger logger_{kLogWarning, 1, ""};
    std::mutex send_queue_mutex_;
    std::mutex flush_mutex_;
    std::uint64_t max_send_queue_ = 1000;
    bool async_enqueue_ = false;
    std::int64_t upload_timeout_ms_ = 5000;
    std::int16_t default_send_now_ = -1;
    bool enable_timer_ = true;
    std::uint32_t flush_interval_ms_ = 2000;
    bool gzip_enabled_ = true;
    std::int64_t throttle_interval_ms_ = 30000;
    std::int32_t config_attempts_ = 4;
    std::string data_file_path_;
    std::string staging_file_path_;
    std::uint64_t max_pending_queue_ = 1000;
    std::mutex config_mutex_;
    ProjectConfig config_;
    std::string sdk_api_url_;
    std::string ca_file_;
    std::atomic<std::int64_t> session_continue_ms_{30000};
    std::string app_key_;
    std::mutex identity_mutex_;
    std::string user_id_;
    std::string device_id_;
    std::string system_type_;
    std::string system_version_;
    std::string app_version_code_;
    std::int64_t app_version_ = 0;
    std::string session_id_;
    std::int64_t init_timestamp_ = 0;
    std::int64_t suspend_deadline_ = 0;
    std::atomic<std::int64_t> last_refresh_attempt_{0};
    std::deque<std::string> send_queue_;
    nlohmann::json global_params_;
    std::mutex global_params_mutex_;
    std::deque<std::string> pending_queue_;
    std::mutex pending_queue_mutex_;
    std::atomic<std::int32_t> config_state_{kNotStarted};
    std::atomic<bool> refresh_in_progress_{false};
    std::uint64_t pending_dropped_count_ = 0;
    std::int64_t last_overflow_warning_ = 0;
    // Upload back-off after failures.
    std::int64_t upload_backoff_initial_ms_ = 2000;
    std::int64_t upload_backoff_max_ms_ = 300000;
    std::int64_t current_backoff_ms_ = 0;
    std::atomic<std::int64_t> next_upload_allowed_ms_{0};
    // Detached threads still running.
    std::mutex detached_mutex_;
    std::condition_variable detached_done_;
    int detached_count_ = 0;
};

}  // namespace ztally
