// Privacy screensaver requests, the generic GET, the file-upload token and
// the upload to the file-picker service.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "shared/business/business_api/zrb_upload_replies.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";

void addJsonBody(ZrbHttpRequest& request, const nlohmann::json& body) {
    request.setBody(utils::json::dump(body));
    request.setContentType("application/json");
}

}  // namespace

void ZrbBusinessEntry::sendRawCommonRequest(ZrbHttpRequest& request, const CommonCallback& callback,
                                            bool logResponseBody) {
    appendIdentityHeaders(request);
    appendLoginHeaders(request);
    httpManager_->sendRequest2(
        request,
        [callback](const ZrbHttpResponse& reply) {
            CommonResponse response;
            response.http_code = reply.status;
            response.code = -1;
            response.msg = reply.body;
            if (callback) {
                callback(response);
            }
        },
        logResponseBody, false);
}

void ZrbBusinessEntry::getMethodRequest(const std::string& path, const CommonCallback& callback, bool logResponseBody) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kGet);
    sendRawCommonRequest(request, callback, logResponseBody);
}

void ZrbBusinessEntry::getPrivacyScreensaverDetail(const std::string& deviceId, const CommonCallback& callback) {
    getMethodRequest(escapedPath(paths::kDeviceScreensaverDetail, deviceId), callback, true);
}

void ZrbBusinessEntry::savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                                       const std::string& selectedPresetId,
                                                       const CommonCallback& callback) {
    nlohmann::json body{{"selected_type", selectedType}};
    if (!selectedPresetId.empty()) {
        body["selected_preset_id"] = selectedPresetId;
    }
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kDeviceScreensaver, deviceId));
    request.setMethod(paths::kPut);
    addJsonBody(request, body);
    sendRawCommonRequest(request, callback, true);
}

void ZrbBusinessEntry::bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                                         const CommonCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kDeviceScreensaverCustom, deviceId));
    request.setMethod(paths::kPost);
    addJsonBody(request, nlohmann::json{{"image_url", imageUrl}});
    sendRawCommonRequest(request, callback, true);
}

void ZrbBusinessEntry::requestUploadToken(const std::string& path, bool withMaxSize, const TokenCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kGet);
    appendIdentityHeaders(request);
    appendLoginHeaders(request);
    httpManager_->sendRequest2(
        request,
        [callback, withMaxSize](const ZrbHttpResponse& reply) {
            if (!callback) {
                ORVO_LOG_WARN(kTag) << "business_callback result=skipped reason=missing_callback";
                return;
            }
            callback(readUploadTokenReply(reply, withMaxSize));
        },
        false, false);
}

void ZrbBusinessEntry::getUploadFileToken(const TokenCallback& callback) {
    requestUploadToken(paths::kUploadFileToken, true, callback);
}

void ZrbBusinessEntry::uploadToFilepicker(const UploadToFilepickerRequest& upload, const UploadCallback& callback) {
    ZrbHttpRequest request(true);
    request.setUrl(upload.url);
    request.setMethod(paths::kPost);
    request.setTimeout(60000000);
    request.setBody(std::string(upload.data.begin(), upload.data.end()));
    request.addHeader("Authorization", upload.token);
    httpManager_->sendRequest2(
        request,
        [callback](const ZrbHttpResponse& reply) {
            if (callback) {
                callback(readFilepickerReply(reply));
            }
        },
        true, false);
}

}  // namespace shared::business_api
