// Project configuration of the analytics client: base address, the
// "/sdk/project_config" request and the throttled on-demand refresh.

#include <limits>
#include <stdexcept>

#include "shared/reporting/analytics_client/ztally_http.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {
namespace {

const std::string& requireString(const nlohmann::json& data, const char* key) {
    return data.at(key).get_ref<const std::string&>();
}

// Seconds (a boolean counts as 0 or 1, a fraction is cut) to milliseconds,
// held within the int64 range.
std::int64_t secondsToMs(const nlohmann::json& value) {
    double seconds = 0;
    if (value.is_boolean()) {
        seconds = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_integer()) {
        const std::int64_t whole = value.is_number_unsigned()
                                       ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                             value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                       : value.get<std::int64_t>();
        constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
        if (whole > kMaxSeconds) return kMaxSeconds * 1000;
        if (whole < -kMaxSeconds) return -kMaxSeconds * 1000;
        return whole * 1000;
    } else if (value.is_number()) {
        seconds = value.get<double>();
    } else {
        throw std::runtime_error("session_continue_interval is not a number");
    }
    constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1000);
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    if (seconds < -kMaxSeconds) seconds = -kMaxSeconds;
    return static_cast<std::int64_t>(seconds) * 1000;
}

}  // namespace

std::string Sdk::ApiBaseUrl(bool& ok) {
    ok = false;
    if (!sdk_api_url_.empty()) {
        logger_.Log(kLogDebug, "using custom sdk_api_url:", sdk_api_url_);
        ok = true;
        return sdk_api_url_;
    }
    const std::string decoded = Base64Decode(app_key_);
    if (decoded.empty()) {
        logger_.Log(kLogError, "app_key decode result is empty");
        return {};
    }
    std::string base;
    try {
        switch (static_cast<unsigned char>(decoded[0])) {
            case 0: base = kDomesticApiBase; break;
            case 1: base = kOverseasApiBase; break;
            case 16: base = kTestApiBase; break;
            default: throw std::runtime_error("[ztally] decode app_key error");
        }
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "decode app_key failed, e:", e.what());
        return {};
    }
    logger_.Log(kLogDebug, "api_prefix:", base);
    ok = true;
    return base;
}

Sdk::ProjectConfig Sdk::CurrentConfig() {
    std::lock_guard lock(config_mutex_);
    return config_;
}

bool Sdk::GetProjectConfig() {
    logger_.Log(kLogDebug, "Sdk::GetProjectConfig()");
    bool ok = false;
    const std::string base = ApiBaseUrl(ok);
    if (!ok) return false;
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
        logger_.Log(kLogWarning, "config_refresh result=received attempt=", attempt, "http_code=",
                    response.status_code, "response_bytes=", static_cast<std::uint64_t>(response.body.size()));
        try {
            const nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, true, false);
            const nlohmann::json& data = reply.at("data");
            if (!data.is_object()) throw std::runtime_error("data is not an object");
            ProjectConfig next;
            next.name = requireString(data, "project_name");
            next.secret = requireString(data, "project_secret");
            next.uploadToken = requireString(data, "tessaly_auth_token");
            next.uploadUser = requireString(data, "tessaly_auth_user");
            next.uploadUrl = requireString(data, "tessaly_url");
            if (data.contains("abtest_url")) next.abtestUrl = requireString(data, "abtest_url");
            const std::int64_t continueMs = secondsToMs(data.at("session_continue_interval"));
            {
                std::lock_guard lock(config_mutex_);
                config_ = std::move(next);
            }
            session_continue_ms_ = continueMs;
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

bool Sdk::TryBeginConfigRefresh(bool force) {
    if (app_key_.empty()) return false;
    if (!force) {
        if (config_state_.load() == kReady) return false;
        if (NowMs() - last_refresh_attempt_.load() < throttle_interval_ms_) return false;
    }
    bool expected = false;
    if (!refresh_in_progress_.compare_exchange_strong(expected, true)) return false;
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
        refresh_in_progress_ = false;
    });
}

}  // namespace ztally
