// Project configuration of the analytics client: base address, the
// "/sdk/project_config" request and the throttled on-demand refresh.

#include <algorithm>

#include "shared/reporting/analytics_client/ztally_http.h"
#include "shared/reporting/analytics_client/ztally_project_config.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {

const char* RegionApiBase(unsigned char regionByte) {
    switch (regionByte) {
        case 0: return kDomesticApiBase;
        case 1: return kOverseasApiBase;
        case 16: return kTestApiBase;
        default: return nullptr;
    }
}

// A custom address wins and the app key is then not decoded. Otherwise the first decoded byte
// picks the region: 1 gives kOverseasApiBase, while 2 names no region and leaves `ok` false.
std::string Sdk::ApiBaseUrl(bool& ok) {
    ok = false;
    if (!sdk_api_url_.empty()) {
        logger_.Log(kLogDebug, "using custom sdk_api_url:", sdk_api_url_);
        ok = true;
        return sdk_api_url_;
    }
    const std::string decoded = Base64Decode(app_key_);
    // Needed before decoded[0]: on an empty string that reads the terminating zero, which is a
    // valid region byte, so an undecodable key would pick the domestic region.
    if (decoded.empty()) {
        logger_.Log(kLogError, "app_key decode result is empty");
        return {};
    }
    const char* base = RegionApiBase(static_cast<unsigned char>(decoded[0]));
    if (!base) {
        logger_.Log(kLogError, "decode app_key failed, e:", "[ztally] decode app_key error");
        return {};
    }
    logger_.Log(kLogDebug, "api_prefix:", base);
    ok = true;
    return base;
}

// Returns a copy made under the lock, so name and secret belong to the same configuration even if
// a refresh replaces it meanwhile.
ProjectConfig Sdk::CurrentConfig() {
    std::lock_guard lock(config_mutex_);
    return config_;
}

// Blocks the calling thread and tries again at once after a bad reply. With 4 attempts of 3000 ms
// each, a silent backend can take about 12 seconds. The state and the in-progress flag are left to
// the callers.
bool Sdk::GetProjectConfig() {
    logger_.Log(kLogDebug, "Sdk::GetProjectConfig()");
    bool ok = false;
    const std::string base = ApiBaseUrl(ok);
    if (!ok) return false;
    // Zero or a negative setting still gives one attempt.
    const std::int32_t attempts = std::max<std::int32_t>(config_attempts_, 1);
    for (std::int32_t attempt = 1; attempt <= attempts; ++attempt) {
        HttpRequest request;
        request.url = base + "/sdk/project_config";
        request.method = kHttpPost;
        request.SetHeader("Content-Type", "application/json");
        request.SetHeader("X-Auth-Token", app_key_);
        request.body = "{}";
        request.timeout_ms = 3000;
        request.ca_file = ca_file_;
        const HttpResponse response = HttpSend(request);
        logger_.Log(kLogWarning, "config_refresh result=received attempt=", attempt, "http_code=", response.status_code,
                    "response_bytes=", static_cast<std::uint64_t>(response.body.size()));
        try {
            // Read into a local first, so a reply that throws leaves the previous configuration in
            // place and leads to the next attempt.
            ProjectConfigReply read = ReadProjectConfigReply(response.body);
            {
                std::lock_guard lock(config_mutex_);
                config_ = std::move(read.config);
            }
            session_continue_ms_ = read.sessionContinueMs;
        } catch (...) {
            logger_.Log(kLogError, "config_refresh result=failed attempt=", attempt,
                        "reason=request_or_response_error");
            continue;
        }
        logger_.Log(kLogWarning, "config_refresh result=applied attempt=", attempt);
        return true;
    }
    return false;
}

// True makes the caller the owner of refresh_in_progress_, which it must clear when done. With a
// throttle of 30000 and the last attempt at 100000, a call at 120000 is refused and one at 130000
// passes. `force` skips the state and throttle checks, not the flag.
bool Sdk::TryBeginConfigRefresh(bool force) {
    if (app_key_.empty()) return false;
    if (!force) {
        if (config_state_.load() == kReady) return false;
        if (NowMs() - last_refresh_attempt_.load() < throttle_interval_ms_) return false;
    }
    bool expected = false;
    if (!refresh_in_progress_.compare_exchange_strong(expected, true)) return false;
    // Stored by the winner alone, so refused calls do not push the next permitted attempt further
    // away. The interval runs from the start of an attempt, not its end.
    last_refresh_attempt_ = NowMs();
    return true;
}

void Sdk::TryRefreshConfigAsync() {
    if (!TryBeginConfigRefresh(false)) return;
    StartDetached([this] {
        try {
            logger_.Log(kLogDebug, "Retrying GetProjectConfig() (async)...");
            if (!GetProjectConfig()) {
                logger_.Log(kLogWarning, "GetProjectConfig retry failed");
            } else {
                EnsureSession(true);
                // Starts the timer only if none has a thread yet; StartTimer would otherwise stop
                // and replace the running one.
                if (enable_timer_ && !timer_.HasThread()) {
                    StartTimer();
                    logger_.Log(kLogDebug, "timer thread start (lazy)");
                }
                config_state_ = kReady;
                DrainPendingQueue();
            }
        } catch (const std::exception& e) {
            logger_.Log(kLogError, "TryRefreshConfigAsync thread exception:", e.what());
        } catch (...) {
            logger_.Log(kLogError, "TryRefreshConfigAsync thread exception: unknown");
        }
        // Cleared last, so no other refresh can begin while this one is still draining.
        refresh_in_progress_ = false;
    });
}

}  // namespace ztally
