#include "shared/business/business_api/business_json_utils.h"

#include <chrono>
#include <stdexcept>

#include "shared/business/business_api/zrb_http_request.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

using utils::json::ReadMode;

constexpr const char* kTag = "";

[[noreturn]] void raise(const char* key, std::string error) {
    utils::json::qualifyFieldError(key, error);
    throw std::runtime_error(error);
}

// The member to read, or null when the object is null or it is missing/null.
const nlohmann::json* memberToRead(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    return utils::json::findNonNull(object, key);
}

template <typename Integer>
Integer readIntegerField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = memberToRead(object, key);
    Integer value = 0;
    std::string error;
    if (member != nullptr && !utils::json::readInteger(*member, value, error, ReadMode::Lenient)) {
        raise(key, error);
    }
    return value;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string readStringField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = memberToRead(object, key);
    std::string value;
    std::string error;
    if (member != nullptr && !utils::json::readString(*member, value, error, ReadMode::Lenient)) {
        raise(key, error);
    }
    return value;
}

bool readBoolField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = memberToRead(object, key);
    bool value = false;
    std::string error;
    if (member != nullptr && !utils::json::readBool(*member, value, error, ReadMode::Lenient)) {
        raise(key, error);
    }
    return value;
}

std::int32_t readInt32Field(const nlohmann::json& object, const char* key) {
    return readIntegerField<std::int32_t>(object, key);
}
std::int64_t readInt64Field(const nlohmann::json& object, const char* key) {
    return readIntegerField<std::int64_t>(object, key);
}
std::uint32_t readUint32Field(const nlohmann::json& object, const char* key) {
    return readIntegerField<std::uint32_t>(object, key);
}
std::uint64_t readUint64Field(const nlohmann::json& object, const char* key) {
    return readIntegerField<std::uint64_t>(object, key);
}

std::int32_t resultCode(const CommonResponse& reply) {
    if (reply.code != 0) return reply.code;
    return reply.http_code == 200 ? 0 : reply.http_code;
}

nlohmann::json parseCommonResponse(const ZrbHttpResponse& reply, CommonResponse& record) {
    record.http_code = reply.status;
    nlohmann::json body;
    std::string error;
    if (!utils::json::parseObject(reply.body, body, error)) {
        throw std::runtime_error(error);
    }
    record.code = 0;
    const nlohmann::json* code = utils::json::requireMember(body, "code", error);
    std::int32_t codeValue = 0;
    if (code == nullptr || !utils::json::readInteger(*code, codeValue, error, ReadMode::Lenient)) {
        raise("code", error);
    }
    record.code = codeValue;
    record.msg.clear();
    const nlohmann::json* msg = utils::json::requireMember(body, "msg", error);
    if (msg == nullptr || !utils::json::readString(*msg, record.msg, error, ReadMode::Lenient)) {
        raise("msg", error);
    }
    // Moved out, not copied: the reply may be large.
    const auto data = body.find("data");
    return data != body.end() && data->is_object() ? std::move(*data) : nlohmann::json();
}

void readQrCodeFields(const nlohmann::json& data, std::string& identifier, std::string& jumpUrl,
                      const char* identifierKey, const char* jumpUrlKey) {
    identifier = readStringField(data, identifierKey);
    jumpUrl = readStringField(data, jumpUrlKey);
}

void readRoomSignalling(const nlohmann::json& data, std::string& streamerConfig, std::vector<std::string>& servers,
                        std::vector<std::string>& sniRequiredServers) {
    streamerConfig = readStringField(data, "streamer_config");
    const auto appendAll = [&data](const char* key, std::vector<std::string>& target) {
        const nlohmann::json* list = data.is_object() ? utils::json::findArray(data, key) : nullptr;
        if (list == nullptr) {
            return;
        }
        for (const nlohmann::json& element : *list) {
            std::string text;
            std::string error;
            if (utils::json::readString(element, text, error, ReadMode::Lenient)) {
                target.push_back(std::move(text));
            }
        }
    };
    appendAll("signaling_list", servers);
    appendAll("sni_required_signaling_list", sniRequiredServers);
}

std::optional<std::vector<std::string>> readStringArray(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = object.is_object() ? utils::json::findNonNull(object, key) : nullptr;
    if (member == nullptr || !member->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (const nlohmann::json& element : *member) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

std::optional<std::vector<std::string>> readDeviceToolOrder(const nlohmann::json& data) {
    const nlohmann::json* preferences = data.is_object() ? utils::json::findObject(data, "device_preferences") : nullptr;
    const nlohmann::json* tools = preferences != nullptr ? utils::json::findObject(*preferences, "tools") : nullptr;
    if (tools == nullptr) {
        return std::nullopt;
    }
    return readStringArray(*tools, "sequence");
}

void parseUploadFileTokenData(const nlohmann::json& data, GetUploadFileTokenResponse& record, bool withMaxSize) {
    std::string error;
    const auto requireString = [&](const char* key, std::string& target) {
        target.clear();
        const nlohmann::json* member = utils::json::requireMember(data, key, error);
        if (member == nullptr || !utils::json::readString(*member, target, error, ReadMode::Lenient)) {
            raise(key, error);
        }
    };
    requireString("token", record.token);
    requireString("req_url", record.req_url);
    record.ttl = 0;
    const nlohmann::json* ttl = utils::json::requireMember(data, "ttl", error);
    std::uint32_t ttlValue = 0;
    if (ttl == nullptr || !utils::json::readInteger(*ttl, ttlValue, error, ReadMode::Lenient)) {
        raise("ttl", error);
    }
    record.ttl = ttlValue;
    if (withMaxSize && utils::json::contains(data, "max_size")) {
        record.max_size = readInt64Field(data, "max_size");
    }
}

CpcCostInfo parseCpcCostInfo(const nlohmann::json& object) {
    CpcCostInfo cost;
    cost.pricePerHour = readUint32Field(object, "price_per_hour");
    cost.usedPrice = readUint32Field(object, "used_price");
    cost.serverTime = readUint64Field(object, "now_timestamp");
    cost.costStartTime = readUint64Field(object, "cost_start_time");
    cost.localTime = nowSeconds();
    return cost;
}

CpcDeviceInfo parseCpcDeviceInfo(const nlohmann::json& reply) {
    static const nlohmann::json kNull;
    const nlohmann::json* found =
        reply.is_object() ? utils::json::findObject(reply, "cpc_platform_device_info") : nullptr;
    const nlohmann::json& info = found != nullptr ? *found : kNull;
    CpcDeviceInfo result;
    result.status = readStringField(info, "cpc_status");
    result.type = readUint32Field(info, "pc_type");
    result.estimatedQueuingMinutes =
        static_cast<std::uint32_t>(readInt32Field(info, "estimated_queuing_duration")) / 60u;
    result.bootingStatusStartTime = readUint64Field(info, "booting_status_start_time");
    result.recentQueueMissed = readBoolField(info, "is_recent_queue_missed");
    result.bootFailuresUnprocessed = readBoolField(info, "has_boot_failures_unprocessed");
    result.bootTriggerDeviceId = readStringField(info, "boot_trigger_device_id");
    if (info.is_object() && utils::json::contains(info, "cpc_device_cost_info")) {
        result.cost = parseCpcCostInfo(info["cpc_device_cost_info"]);
    }
    return result;
}

ScheduleConfig parseScheduleConfig(const nlohmann::json& object) {
    ScheduleConfig config;
    if (object.is_null()) {
        ORVO_LOG_ERROR(kTag) << "schedule_config_parse result=failed reason=null_object";
        return config;
    }
    config.delay = readUint32Field(object, "delay");
    config.repeat = readBoolField(object, "repeat");
    config.nextSchedule = readUint64Field(object, "next_schedule");
    config.timestamp = readUint64Field(object, "ts");
    config.localTime = nowSeconds();
    return config;
}

}  // namespace shared::business_api
