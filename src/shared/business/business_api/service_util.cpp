#include "shared/business/business_api/service_util.h"

#include <chrono>

#include "platform/process_info.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/crypto/crypto_utils.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";

std::string lastVersionPart(const std::string& version) {
    const size_t dot = version.rfind('.');
    return dot == std::string::npos ? version : version.substr(dot + 1);
}

bool signWithKey(ZrbHttpRequest& request, const std::string& key, const char* failureLine) {
    std::string signature;
    const std::string text = signingText(request);
    if (key.empty() ||
        !utils::crypto::hmacSha256Hex(key.data(), key.size(), text.data(), text.size(), signature, false)) {
        ORVO_LOG_ERROR(kTag) << failureLine;
        return false;
    }
    request.addHeader("X-Param-SIGN", signature);
    return true;
}

}  // namespace

void add_common_headers(ZrbHttpRequest& request) {
    const ClientIdentity identity = ZrbBusinessEntry::instance().identity();
    request.addHeader("X-Param-PLAT", "8");
    request.addHeader("X-Param-VN", identity.version);
    request.addHeader("X-Param-VC", lastVersionPart(identity.version));
    request.addHeader("X-Param-PKGN", "com.hollin.zoremote");
    request.addHeader("X-Param-CHN", identity.channel.empty() ? std::string("nochannel") : identity.channel);
    request.addHeader("X-Param-LANG", "zh-CN");
    request.addHeader("X-Param-CNT", platform::getSystemLocale());
    request.addHeader("X-Param-REL", "prod");
    request.addHeader("X-Param-OPR", "");
    const auto nanoseconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    request.addHeader("X-Param-TS", std::to_string(nanoseconds / 1000000000));
}

void appendIdentityHeaders(ZrbHttpRequest& request) {
    const ClientIdentity identity = ZrbBusinessEntry::instance().identity();
    request.addHeader("X-Param-client-id", identity.clientId);
    request.addHeader("X-Param-device-id", identity.deviceId);
    request.addHeader("X-Param-system-id", identity.systemId);
}

void appendLoginHeaders(ZrbHttpRequest& request) {
    const LoginSnapshot snapshot = ZrbBusinessEntry::instance().login().snapshot();
    request.setLoginHeaders(snapshot.userToken, snapshot.userId, snapshot.guestToken, snapshot.guestId);
}

std::string signingText(const ZrbHttpRequest& request) {
    std::string headerText;
    for (const auto& [name, value] : request.signedHeaderMap()) {
        if (name.compare(0, 7, "x-param") != 0) {
            continue;
        }
        if (!headerText.empty()) {
            headerText += '&';
        }
        headerText += name;
        headerText += '=';
        headerText += value;
    }
    return request.method() + request.path() + headerText + request.body();
}

bool sign_request(ZrbHttpRequest& request) {
    return signWithKey(request, currentBackendSettings().signingKey, "request_sign result=failed reason=hmac_error");
}

bool sign_plugin_request(ZrbHttpRequest& request) {
    return signWithKey(request, currentBackendSettings().pluginSigningKey,
                       "plugin_request_sign result=failed reason=hmac_error");
}

void setPluginIdentHeader(ZrbHttpRequest& request, const std::string& text) {
    request.addHeader("X-Param-Plugin-Ident", text);
}
void setAuthorizationHeader(ZrbHttpRequest& request, const std::string& token) {
    request.addHeader("Authorization", std::string(kBearerPrefix) + token);
}
void setUserIdHeader(ZrbHttpRequest& request, const std::string& text) { request.addHeader("X-Param-user-id", text); }
void setClientIdHeader(ZrbHttpRequest& request, const std::string& text) {
    request.addHeader("X-Param-client-id", text);
}
void setDeviceIdHeader(ZrbHttpRequest& request, const std::string& text) {
    request.addHeader("X-Param-device-id", text);
}

}  // namespace shared::business_api
