#include "client_core/video/model/submodel/video_negotiation_model.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Negot";
constexpr int32_t kMaxBitrateMbps = 500;

void queryBusinessConfig(std::function<void(const std::string&)> callback) {
    shared::business_api::queryConfigure(
        "custom_bitrate_limit",
        [callback](const shared::business_api::QueryConfigureResponse& reply) { callback(reply.data); });
}

}  // namespace

int32_t normalizeBitrateLimit(int32_t mbps) {
    if (mbps <= 20) return mbps;
    if (mbps <= 100) return mbps / 5 * 5;
    if (mbps <= 200) return mbps / 10 * 10;
    if (mbps <= kMaxBitrateMbps) return 200 + (mbps - 200) / 50 * 50;
    return kMaxBitrateMbps;
}

VideoNegotiationModel::VideoNegotiationModel() : VideoNegotiationModel(queryBusinessConfig) {}

VideoNegotiationModel::VideoNegotiationModel(ConfigQuery query) : query_(std::move(query)) {}

VideoNegotiationModel::~VideoNegotiationModel() { invalidateWeakCallbacks(); }

void VideoNegotiationModel::setInternationalConnect(bool international) {
    international_ = international;
    limit_valid_ = false;
    ++generation_;
    ORVO_LOG_INFO(kTag) << "international_connect: " << (international ? 1 : 0);
    queryInternationalBitrateConfig();
}

void VideoNegotiationModel::queryInternationalBitrateConfig() {
    if (!international_ || !query_) return;
    const uint64_t generation = generation_;
    query_(weakCallback([this, generation](const std::string& text) {
        auto apply = weakCallback([this, text, generation] { applyBitrateConfig(text, generation); });
        if (ClientCore* core = ClientCore::instance()) {
            core->postMainThreadTask(std::move(apply));
        } else {
            apply();
        }
    }));
}

void VideoNegotiationModel::applyBitrateConfig(const std::string& text, uint64_t generation) {
    if (!international_ || generation != generation_) return;
    nlohmann::json object;
    std::string error;
    bool enabled = false;
    int64_t limit = 0;
    const nlohmann::json* enable = nullptr;
    const nlohmann::json* configured = nullptr;
    const auto parseFailed = [] {
        ORVO_LOG_ERROR(kTag) << "international_bitrate_limit result=failed reason=parse_config";
    };
    if (!utils::json::parseObject(text, object, error)) return parseFailed();
    enable = utils::json::findNonNull(object, "enable");
    if (!enable) {
        ORVO_LOG_ERROR(kTag) << "international_bitrate_limit result=ignored reason=missing_enable fallback_mbps=500";
        return;
    }
    if (!utils::json::readBool(*enable, enabled, error, utils::json::ReadMode::Lenient)) return parseFailed();
    if (!enabled) {
        ORVO_LOG_INFO(kTag) << "international_bitrate_limit result=disabled fallback_mbps=500";
        return;
    }
    configured = utils::json::findNonNull(object, "bitrate_limit");
    if (!configured) {
        ORVO_LOG_ERROR(kTag) << "international_bitrate_limit result=ignored reason=missing_limit fallback_mbps=500";
        return;
    }
    if (!utils::json::readInt64(*configured, limit, error, utils::json::ReadMode::Lenient) ||
        limit < std::numeric_limits<int32_t>::min() || limit > std::numeric_limits<int32_t>::max()) {
        return parseFailed();
    }
    if (limit <= 0) {
        ORVO_LOG_ERROR(kTag) << "international_bitrate_limit result=ignored reason=non_positive_limit configured="
                             << limit << " fallback_mbps=500";
        return;
    }
    const int32_t normalized = normalizeBitrateLimit(static_cast<int32_t>(limit));
    ORVO_LOG_INFO(kTag) << "international_bitrate_limit result=updated configured=" << limit
                        << " normalized=" << normalized;
    limit_mbps_ = normalized;
    limit_valid_ = true;
    bitrateLimitChanged.emit(this, normalized);
}

}  // namespace client_core::video
