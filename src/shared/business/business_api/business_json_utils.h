#pragma once

// The reply envelope of the business backend ({"code", "msg", "data"}), the
// readers of reply fields that several requests share, and the reply
// records used by this library. Readers raise std::runtime_error with the
// qualified field error ("JSON field 'x' is not a string"); reply handlers
// catch it and deliver a record with code -1. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shared::business_api {

struct ZrbHttpResponse;

inline constexpr std::int32_t kAuthExpiredCode = 1120;

struct CommonResponse {
    std::int32_t http_code = -1;
    std::int32_t code = -1;  // 0 success, 1120 sign-in expired
    std::string msg;
};

// The one code a reply is judged by: the business code when it is set, else
// 0 for HTTP 200, else the HTTP status. 0 is success.
std::int32_t resultCode(const CommonResponse& reply);

struct GetUploadFileTokenResponse : CommonResponse {
    std::string token;
    std::string req_url;
    std::uint32_t ttl = 0;
    std::int64_t max_size = 0;
};

struct CpcCostInfo {
    std::uint32_t pricePerHour = 0;
    std::uint32_t usedPrice = 0;
    std::uint64_t serverTime = 0;
    std::uint64_t costStartTime = 0;
    std::int64_t localTime = 0;
};

struct CpcDeviceInfo {
    std::string status;
    std::uint32_t type = 0;
    std::uint32_t estimatedQueuingMinutes = 0;
    std::uint64_t bootingStatusStartTime = 0;
    bool recentQueueMissed = false;
    bool bootFailuresUnprocessed = false;
    std::string bootTriggerDeviceId;
    CpcCostInfo cost;
};

struct ScheduleConfig {
    std::uint32_t delay = 0;
    bool repeat = false;
    std::uint64_t nextSchedule = 0;
    std::uint64_t timestamp = 0;
    std::int64_t localTime = 0;
};

// Field readers: a null object or a missing/null member gives the empty or
// zero value; a member of the wrong kind raises.
std::string readStringField(const nlohmann::json& object, const char* key);
bool readBoolField(const nlohmann::json& object, const char* key);
std::int32_t readInt32Field(const nlohmann::json& object, const char* key);
std::int64_t readInt64Field(const nlohmann::json& object, const char* key);
std::uint32_t readUint32Field(const nlohmann::json& object, const char* key);
std::uint64_t readUint64Field(const nlohmann::json& object, const char* key);

// Fills http_code, code and msg; returns "data" when it is an object, else null.
nlohmann::json parseCommonResponse(const ZrbHttpResponse& reply, CommonResponse& record);

void readQrCodeFields(const nlohmann::json& data, std::string& identifier, std::string& jumpUrl,
                      const char* identifierKey, const char* jumpUrlKey);
// "streamer_config" and the two signalling server lists of a room reply.
void readRoomSignalling(const nlohmann::json& data, std::string& streamerConfig, std::vector<std::string>& servers,
                        std::vector<std::string>& sniRequiredServers);
std::optional<std::vector<std::string>> readStringArray(const nlohmann::json& object, const char* key);
std::optional<std::vector<std::string>> readDeviceToolOrder(const nlohmann::json& data);
void parseUploadFileTokenData(const nlohmann::json& data, GetUploadFileTokenResponse& record, bool withMaxSize);

CpcDeviceInfo parseCpcDeviceInfo(const nlohmann::json& reply);
CpcCostInfo parseCpcCostInfo(const nlohmann::json& object);
ScheduleConfig parseScheduleConfig(const nlohmann::json& object);

}  // namespace shared::business_api
