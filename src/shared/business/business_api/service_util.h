#pragma once

// The "X-Param-" headers every business request carries (client facts,
// machine identity, the signed-in user or guest) and the request signature
// "X-Param-SIGN": HMAC-SHA256 over method, path, the sorted "X-Param-"
// headers and the body. Any thread; the identity is read as one snapshot.

#include <string>
#include <string_view>

namespace shared::business_api {

class ZrbHttpRequest;

inline constexpr std::string_view kBearerPrefix = "Bearer ";

// The ten common headers (platform, version, package, channel, language,
// locale, release, operator, time).
void add_common_headers(ZrbHttpRequest& request);
// "X-Param-client-id", "X-Param-device-id", "X-Param-system-id" of the
// process-wide business entry, also when empty.
void appendIdentityHeaders(ZrbHttpRequest& request);
// The login headers of the current login identity.
void appendLoginHeaders(ZrbHttpRequest& request);

// The text the signature covers (exposed for tests and the test backend's
// counterpart): method + path + "name=value&..." of the x-param headers in
// byte order of their lower-case names + body.
std::string signingText(const ZrbHttpRequest& request);

// Adds "X-Param-SIGN" computed with the normal or the plugin key of the
// backend settings. False, and nothing added, when the HMAC cannot be
// computed: such a request must not be sent.
bool sign_request(ZrbHttpRequest& request);
bool sign_plugin_request(ZrbHttpRequest& request);

void setPluginIdentHeader(ZrbHttpRequest& request, const std::string& text);
void setAuthorizationHeader(ZrbHttpRequest& request, const std::string& token);
void setUserIdHeader(ZrbHttpRequest& request, const std::string& text);
void setClientIdHeader(ZrbHttpRequest& request, const std::string& text);
void setDeviceIdHeader(ZrbHttpRequest& request, const std::string& text);

}  // namespace shared::business_api
