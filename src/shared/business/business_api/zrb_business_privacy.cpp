// Privacy screensaver requests, the generic GET, the file-upload token and
// the upload to the file-picker service.

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_reply_handling.h"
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

void ZrbBusinessEntry::getMethodRequest(const std::string& path, const CommonCallback& callback,
                                        bool logResponseBody) {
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
            GetUploadFileTokenResponse response;
            response.http_code = 0;
            response.code = -1;
            try {
                const nlohmann::json data = parseCommonResponse(reply, response);
                if (response.code == 0 && response.http_code == 200 && data.is_object()) {
                    parseUploadFileTokenData(data, response, withMaxSize);
                }
            } catch (const std::exception&) {
                ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
                response.code = -1;
            }
            callback(response);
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
            UploadToFilepickerResponse response;
            response.status = reply.status;
            if (reply.status == 200) {
                try {
                    nlohmann::json body;
                    std::string error;
                    if (!utils::json::parseObject(reply.body, body, error)) {
                        throw std::runtime_error(error);
                    }
                    const auto requireField = [&body, &error](const char* key) -> const nlohmann::json& {
                        const nlohmann::json* member = utils::json::requireMember(body, key, error);
                        if (member == nullptr) {
                            utils::json::qualifyFieldError(key, error);
                            throw std::runtime_error(error);
                        }
                        return *member;
                    };
                    const auto readText = [&](const char* key, std::string& out) {
                        if (!utils::json::readString(requireField(key), out, error, utils::json::ReadMode::Lenient)) {
                            utils::json::qualifyFieldError(key, error);
                            throw std::runtime_error(error);
                        }
                    };
                    if (!utils::json::readInteger(requireField("fsize"), response.fsize, error,
                                                  utils::json::ReadMode::Lenient)) {
                        utils::json::qualifyFieldError("fsize", error);
                        throw std::runtime_error(error);
                    }
                    readText("url", response.url);
                    readText("md5", response.md5);
                    readText("mime", response.mime);
                } catch (const std::exception&) {
                    ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
                    response.status = -1;
                    response.rawBody = reply.body;
                }
            } else {
                response.rawBody = reply.body;
            }
            if (callback) {
                callback(response);
            }
        },
        true, false);
}

}  // namespace shared::business_api
