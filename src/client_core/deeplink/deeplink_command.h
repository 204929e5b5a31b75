#pragma once

// Deep links of the client's scheme "zoremote": the text of one link split
// into scheme, host, path and percent-decoded query parameters, classified
// as internal or external, and decoded into a route (open a browser, open
// the feedback page, close, show a home tab). Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client_core/homepage/navigation/home_navigation.h"

namespace client_core::deeplink {

struct UrlQueryParameter {
    std::string key;
    std::string value;
};

enum class UrlParseStatus : int32_t { Ok = 0, Malformed = 1, InvalidEncoding = 2 };

struct ParsedUrl {
    std::string scheme;  // undecoded
    std::string host;    // undecoded
    std::string path;    // undecoded, from the "/" after the host
    std::vector<UrlQueryParameter> query;
    UrlParseStatus status = UrlParseStatus::Ok;

    // The value of the last parameter with exactly this key; null when none.
    const std::string* queryValue(std::string_view key) const;
};

enum class DeeplinkHostKind : int32_t { None = 0, Internal = 1, External = 2 };
enum class HomeTab : int32_t { Unchanged = 0, Device = 1, Assist = 2, Unsupported = 3 };

using navigation::RemoteAssistRouteArgs;

struct OpenBrowserRoute {
    std::string url;  // never empty
};
struct FeedbackRoute {
    std::string path;
    std::string id;
};
struct CloseRoute {};
struct HomeRoute {
    HomeTab tab = HomeTab::Unchanged;
    std::optional<RemoteAssistRouteArgs> assist;  // never filled by the decoder
};

using DeeplinkRoute = std::variant<OpenBrowserRoute, FeedbackRoute, CloseRoute, HomeRoute>;

struct DeeplinkCommand {
    DeeplinkHostKind hostKind = DeeplinkHostKind::None;
    DeeplinkRoute route;
};

enum class DeeplinkDecodeErrorCode : int32_t { UnrecognizedRoute = 1, MissingArgument = 2 };

struct DeeplinkDecodeError {
    DeeplinkHostKind hostKind = DeeplinkHostKind::None;
    DeeplinkDecodeErrorCode code = DeeplinkDecodeErrorCode::UnrecognizedRoute;
};

using DeeplinkDecodeResult = std::variant<DeeplinkCommand, DeeplinkDecodeError>;

ParsedUrl parseUrl(std::string_view text);
// The "&"-separated, percent-decoded parameters of a query text; nothing
// when a key or value does not decode.
std::optional<std::vector<UrlQueryParameter>> parseQuery(std::string_view query);
// Percent-decoding to NUL-free UTF-8; nothing on failure. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);
DeeplinkHostKind classifyDeeplink(const ParsedUrl& url);
DeeplinkDecodeResult decodeDeeplinkCommand(const ParsedUrl& url);
const char* routeName(const DeeplinkRoute& route);

}  // namespace client_core::deeplink
