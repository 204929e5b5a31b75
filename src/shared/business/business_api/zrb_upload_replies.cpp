#include "shared/business/business_api/zrb_upload_replies.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";

const nlohmann::json& requireMember(const nlohmann::json& body, const char* key, std::string& error) {
    const nlohmann::json* member = utils::json::requireMember(body, key, error);
    if (member == nullptr) {
        utils::json::qualifyFieldError(key, error);
        throw std::runtime_error(error);
    }
    return *member;
}

void readText(const nlohmann::json& body, const char* key, std::string& out) {
    std::string error;
    if (!utils::json::readString(requireMember(body, key, error), out, error, utils::json::ReadMode::Lenient)) {
        utils::json::qualifyFieldError(key, error);
        throw std::runtime_error(error);
    }
}

void readFilepickerBody(const std::string& text, UploadToFilepickerResponse& response) {
    nlohmann::json body;
    std::string error;
    if (!utils::json::parseObject(text, body, error)) {
        throw std::runtime_error(error);
    }
    if (!utils::json::readInteger(requireMember(body, "fsize", error), response.fsize, error,
                                  utils::json::ReadMode::Lenient)) {
        utils::json::qualifyFieldError("fsize", error);
        throw std::runtime_error(error);
    }
    readText(body, "url", response.url);
    readText(body, "md5", response.md5);
    readText(body, "mime", response.mime);
}

}  // namespace

GetUploadFileTokenResponse readUploadTokenReply(const ZrbHttpResponse& reply, bool withMaxSize) {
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
    return response;
}

UploadToFilepickerResponse readFilepickerReply(const ZrbHttpResponse& reply) {
    UploadToFilepickerResponse response;
    response.status = reply.status;
    if (reply.status != 200) {
        response.rawBody = reply.body;
        return response;
    }
    try {
        readFilepickerBody(reply.body, response);
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
        response.status = -1;
        response.rawBody = reply.body;
    }
    return response;
}

}  // namespace shared::business_api
