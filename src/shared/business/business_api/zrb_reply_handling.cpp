#include "shared/business/business_api/zrb_reply_handling.h"

#include <stdexcept>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

namespace reply_detail {

void logParseFailure(const ReplySteps& steps) {
    if (steps.failureLine != nullptr) {
        if (*steps.failureLine != '\0') {
            ORVO_LOG_ERROR(kTag) << steps.failureLine;
        }
        return;
    }
    switch (steps.family) {
    case ReplyFamily::Entry:
        ORVO_LOG_ERROR(kTag) << "business_response_parse result=failed reason=invalid_json";
        break;
    case ReplyFamily::Device:
        ORVO_LOG_ERROR(kTag) << "device_response_parse result=failed reason=invalid_json";
        break;
    case ReplyFamily::Login:
        ORVO_LOG_ERROR(kTag) << "login_response_parse result=failed operation=" << steps.operation
                             << " reason=invalid_json";
        break;
    }
}

void logMissingCallback(const ReplySteps& steps) {
    if (steps.family == ReplyFamily::Login) {
        ORVO_LOG_WARN(kTag) << "business_callback result=skipped operation=" << steps.operation
                            << " reason=missing_callback";
    } else {
        ORVO_LOG_WARN(kTag) << "business_callback result=skipped reason=missing_callback";
    }
}

void logTokenExpired(const ReplySteps& steps) { ORVO_LOG_WARN(kTag) << steps.tokenExpiredLine; }

bool tellTokenExpired() { return ZrbBusinessEntry::instance().notifyAuthExpired(); }

void send(ZrbHttpRequest& request, std::function<void(const ZrbHttpResponse&)> handler, SendFlags flags) {
    ZrbBusinessEntry::instance().httpManager().sendRequest2(request, handler, flags.logBody, flags.pluginSigning);
}

}  // namespace reply_detail

void sendRawRequest(ZrbHttpRequest& request, std::function<void(const HttpResponse&)> callback, SendFlags flags) {
    reply_detail::send(
        request,
        [callback = std::move(callback)](const ZrbHttpResponse& reply) {
            if (callback) {
                callback(HttpResponse{reply.status, reply.body});
            }
        },
        flags);
}

void sendUnanswered(ZrbHttpRequest& request, SendFlags flags) {
    reply_detail::send(request, [](const ZrbHttpResponse&) {}, flags);
}

std::string escapedPath(const std::string& pattern, const std::string& first) {
    return paths::formatPath(pattern, utils::urlEscape(first));
}

std::string escapedPath(const std::string& pattern, const std::string& first, const std::string& second) {
    return paths::formatPath(pattern, utils::urlEscape(first), utils::urlEscape(second));
}

std::string escapedPath(const std::string& pattern, const std::string& first, const std::string& second,
                        const std::string& third) {
    // Two substitutions, then the third by hand: the first two results are
    // escaped and can no longer hold a "%s".
    const std::string partial = paths::formatPath(pattern, utils::urlEscape(first), utils::urlEscape(second));
    const std::size_t at = partial.find("%s");
    if (at == std::string::npos) {
        return partial;
    }
    return partial.substr(0, at) + utils::urlEscape(third) + partial.substr(at + 2);
}

void setJsonBody(ZrbHttpRequest& request, const nlohmann::json& body) {
    request.setBody(utils::json::dump(body));
    request.setContentType("application/json");
}

void appendIdentityAndLogin(ZrbHttpRequest& request) {
    appendIdentityHeaders(request);
    appendLoginHeaders(request);
}

const nlohmann::json& requireField(const nlohmann::json& object, const char* key) {
    std::string error;
    const nlohmann::json* member = utils::json::requireMember(object, key, error);
    if (member == nullptr) {
        utils::json::qualifyFieldError(key, error);
        throw std::runtime_error(error);
    }
    return *member;
}

std::string requireStringField(const nlohmann::json& object, const char* key) {
    std::string error;
    std::string value;
    const nlohmann::json* member = utils::json::requireMember(object, key, error);
    if (member == nullptr || !utils::json::readString(*member, value, error, utils::json::ReadMode::Lenient)) {
        utils::json::qualifyFieldError(key, error);
        throw std::runtime_error(error);
    }
    return value;
}

namespace {

// The member `key` of `object`, which must be present; `read` takes it with
// the lenient readers, which refuse null. Raises the field error.
template <typename Value, typename Read>
Value requireValue(const nlohmann::json& object, const char* key, Read read) {
    std::string error;
    Value value{};
    const nlohmann::json* member = utils::json::requireMember(object, key, error);
    if (member == nullptr || !read(*member, value, error)) {
        utils::json::qualifyFieldError(key, error);
        throw std::runtime_error(error);
    }
    return value;
}

}  // namespace

bool requireBoolField(const nlohmann::json& object, const char* key) {
    return requireValue<bool>(object, key, [](const nlohmann::json& member, bool& value, std::string& error) {
        return utils::json::readBool(member, value, error, utils::json::ReadMode::Lenient);
    });
}

std::int32_t requireInt32Field(const nlohmann::json& object, const char* key) {
    return requireValue<std::int32_t>(
        object, key, [](const nlohmann::json& member, std::int32_t& value, std::string& error) {
            return utils::json::readInteger(member, value, error, utils::json::ReadMode::Lenient);
        });
}

std::uint64_t requireUint64Field(const nlohmann::json& object, const char* key) {
    return requireValue<std::uint64_t>(
        object, key, [](const nlohmann::json& member, std::uint64_t& value, std::string& error) {
            return utils::json::readInteger(member, value, error, utils::json::ReadMode::Lenient);
        });
}

std::int32_t filterPlatform(std::int32_t platform) {
    switch (platform) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 51:
        return platform;
    default:
        return 0;
    }
}

}  // namespace shared::business_api
