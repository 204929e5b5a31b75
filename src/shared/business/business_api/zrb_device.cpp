#include "shared/business/business_api/zrb_device.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

void ZrbDevice::queryNotifyUploadLog(const std::string& collectId, const CommonCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kRoomNotifyUploadLog);
    request.setMethod(paths::kPost);
    request.setContentType("application/json");
    request.setBody(utils::json::dump(nlohmann::json{{"collect_id", collectId}}));
    appendIdentityHeaders(request);
    appendLoginHeaders(request);
    ZrbBusinessEntry::instance().httpManager().sendRequest2(
        request,
        [callback](const ZrbHttpResponse& reply) {
            CommonResponse response;
            try {
                parseCommonResponse(reply, response);
            } catch (const std::exception&) {
                ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
                response.code = -1;
            }
            if (response.code == kAuthExpiredCode) {
                ZrbBusinessEntry::instance().notifyAuthExpired();
            }
            if (callback) {
                callback(response);
            }
        },
        true, false);
}

}  // namespace shared::business_api
