// Calls and notifications that the backend relays to other devices and users.

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
constexpr std::int64_t kRelayedCallTimeoutUs = 65'000'000;
const std::string kNotifyUserPath = "/api/v1/room/notify/user/";

}  // namespace

void ZrbBusinessEntry::sendTransportRpcRequest(const TransportRpcRequestConfig& config,
                                               const Callback<TransportRpcRequestRsp>& callback) {
    nlohmann::json body{{"p", config.p}, {"need_response", config.need_response}};
    if (!config.data.empty()) {
        nlohmann::json data;
        std::string error;
        if (!utils::json::parseObject(config.data, data, error)) {
            ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
        } else if (!data.empty()) {
            body["data"] = std::move(data);
        }
    }
    ORVO_LOG_INFO(kTag) << "transport_rpc_request result=started need_response=" << config.need_response;
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kTransportRpcRequest, config.device_id));
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    request.setTimeout(kRelayedCallTimeoutUs);
    appendIdentityAndLogin(request);
    sendParsedRequest<TransportRpcRequestRsp>(
        request, callback, ReplySteps{}, SendFlags{true, false},
        [](const nlohmann::json& data, TransportRpcRequestRsp& record) { record.data = utils::json::dump(data); },
        [config](TransportRpcRequestRsp& record, bool parsed) {
            if (parsed) {
                record.request = config;
            }
            if (record.http_code != 200 || record.code != 0) {
                ORVO_LOG_WARN(kTag) << "transport_rpc_request result=failed http_code=" << record.http_code
                                    << " code=" << record.code;
            } else {
                ORVO_LOG_INFO(kTag) << "transport_rpc_request result=success http_code=" << record.http_code;
            }
        });
}

void ZrbBusinessEntry::sendTransportRpcResponse(const TransportRpcResponseConfig& config,
                                                const Callback<TransportRpcResponseRsp>& callback) {
    nlohmann::json body{{"code", config.code}, {"msg", config.msg}, {"call_id", config.call_id}};
    if (!config.data.empty()) {
        nlohmann::json data;
        std::string error;
        if (!utils::json::parseObject(config.data, data, error)) {
            throw std::runtime_error(error);
        }
        body["data"] = std::move(data);
    }
    ORVO_LOG_INFO(kTag) << "transport_rpc_response result=started call_id=" << config.call_id;
    ZrbHttpRequest request;
    request.setUrl(paths::kTransportRpcResponse);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::Never;
    sendParsedRequest<TransportRpcResponseRsp>(
        request, callback, steps, SendFlags{true, false}, [](const nlohmann::json&, TransportRpcResponseRsp&) {},
        [config](TransportRpcResponseRsp& record, bool parsed) {
            if (parsed) {
                record.request = config;
            }
            if (record.http_code != 200 || record.code != 0) {
                ORVO_LOG_WARN(kTag) << "transport_rpc_response result=failed call_id=" << config.call_id
                                    << " http_code=" << record.http_code << " code=" << record.code;
            } else {
                ORVO_LOG_INFO(kTag) << "transport_rpc_response result=success call_id=" << config.call_id
                                    << " http_code=" << record.http_code;
            }
        });
}

void ZrbBusinessEntry::sendNotifyMessageByUser(const std::string& userId, const std::string& message) {
    ZrbHttpRequest request;
    request.setUrl(kNotifyUserPath + utils::urlEscape(userId));
    request.setMethod(paths::kPost);
    request.setBody(message);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendUnanswered(request, SendFlags{true, false});
}

void ZrbBusinessEntry::sendNotifyDeviceReboot(const std::string& deviceId, const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kDeviceReboot, deviceId));
    request.setMethod(paths::kPost);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::Never;
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{true, false}, noTypedParse);
}

}  // namespace shared::business_api
