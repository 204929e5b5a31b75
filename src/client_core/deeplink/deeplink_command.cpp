#include "client_core/deeplink/deeplink_command.h"

#include <algorithm>

#include "utils/system/ini_settings_file.h"

namespace client_core::deeplink {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAsciiLetter(scheme.front())) return false;
    for (char c : scheme) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int hexValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHexDigit(char c) { return hexValue(c) >= 0; }

// Decimal, or hexadecimal after "0x": how URL readers spell a number in a host.
bool isNumericLabel(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        return std::all_of(label.begin() + 2, label.end(), isHexDigit);
    }
    return !label.empty() && std::all_of(label.begin(), label.end(), isAsciiDigit);
}

bool isDottedDecimalIpv4(std::string_view host) {
    int labels = 0;
    for (size_t start = 0; start <= host.size(); ++labels) {
        const size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, end - start);
        if (labels == 4 || label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0') ||
            !std::all_of(label.begin(), label.end(), isAsciiDigit) || std::stoi(std::string(label)) > 255) {
            return false;
        }
        start = end + 1;
    }
    return labels == 4;
}

// Browsers and libcurl read a host that ends in a number as an IPv4 address
// in any of its spellings ("2" is 0.0.0.2, "0x7f.1" is 127.0.0.1, "010.1.2.3"
// is 8.1.2.3), where a plain reading sees a name. Such a host is taken only
// as dotted decimal, so that the host the dispatcher classifies or checks is
// the one any reader of the link, or of a web address opened from it, sees.
bool isUnambiguousHost(std::string_view host) {
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') return true;  // an IPv6 literal
    host = host.substr(0, host.find(':'));
    const std::optional<std::string> decoded = percentDecode(host);
    const std::string_view name = decoded ? std::string_view(*decoded) : host;
    std::string_view labels = name;
    if (labels.size() > 1 && labels.back() == '.') labels.remove_suffix(1);
    const size_t lastDot = labels.rfind('.');
    const std::string_view last = lastDot == std::string_view::npos ? labels : labels.substr(lastDot + 1);
    return !isNumericLabel(last) || isDottedDecimalIpv4(name);
}

HomeTab tabOf(const std::string* value) {
    if (!value) return HomeTab::Unchanged;
    if (*value == "device") return HomeTab::Device;
    if (*value == "assist") return HomeTab::Assist;
    return HomeTab::Unsupported;
}

}  // namespace

const std::string* ParsedUrl::queryValue(std::string_view key) const {
    for (auto it = query.rbegin(); it != query.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!utils::string::isValidUtf8Text(out)) return std::nullopt;
    return out;
}

std::optional<std::vector<UrlQueryParameter>> parseQuery(std::string_view query) {
    std::vector<UrlQueryParameter> parameters;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const size_t equals = piece.find('=');
        auto key = percentDecode(piece.substr(0, equals));
        auto value = percentDecode(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
        if (!key || !value) return std::nullopt;
        parameters.push_back({std::move(*key), std::move(*value)});
    }
    return parameters;
}

ParsedUrl parseUrl(std::string_view text) {
    ParsedUrl url;
    const auto fail = [&url](UrlParseStatus status) {
        url.status = status;
        return url;
    };
    if (text.size() < 3) return fail(UrlParseStatus::Malformed);
    const size_t separator = text.find(kSchemeSeparator);
    if (separator == std::string_view::npos) return fail(UrlParseStatus::Malformed);
    url.scheme = std::string(text.substr(0, separator));
    if (!validScheme(url.scheme)) return fail(UrlParseStatus::Malformed);
    const size_t hostStart = separator + kSchemeSeparator.size();
    const size_t hostEnd = text.find_first_of("/?#", hostStart);
    url.host = std::string(text.substr(hostStart, hostEnd == std::string_view::npos ? std::string_view::npos
                                                                                    : hostEnd - hostStart));
    if (url.host.empty() || hostEnd == std::string_view::npos || text[hostEnd] != '/') {
        return fail(UrlParseStatus::Malformed);
    }
    if (!isUnambiguousHost(url.host)) return fail(UrlParseStatus::Malformed);
    const size_t pathEnd = text.find_first_of("?#", hostEnd);
    url.path = std::string(text.substr(hostEnd, pathEnd == std::string_view::npos ? std::string_view::npos
                                                                                  : pathEnd - hostEnd));
    if (text.find('#', hostEnd) != std::string_view::npos) return fail(UrlParseStatus::Malformed);
    if (!utils::string::isValidUtf8Text(text)) return fail(UrlParseStatus::InvalidEncoding);
    const size_t question = text.find('?', hostEnd);
    const std::string_view queryText = question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
    auto query = parseQuery(queryText);
    if (!query) return fail(UrlParseStatus::InvalidEncoding);
    url.query = std::move(*query);
    return url;
}

DeeplinkHostKind classifyDeeplink(const ParsedUrl& url) {
    if (!equalsIgnoringAsciiCase(url.scheme, "zoremote")) return DeeplinkHostKind::None;
    if (equalsIgnoringAsciiCase(url.host, "internal")) return DeeplinkHostKind::Internal;
    if (equalsIgnoringAsciiCase(url.host, "external")) return DeeplinkHostKind::External;
    return DeeplinkHostKind::None;
}

DeeplinkDecodeResult decodeDeeplinkCommand(const ParsedUrl& url) {
    const DeeplinkHostKind kind = classifyDeeplink(url);
    const auto error = [kind](DeeplinkDecodeErrorCode code) { return DeeplinkDecodeError{kind, code}; };
    if (kind == DeeplinkHostKind::Internal) {
        if (equalsIgnoringAsciiCase(url.path, "/openbrowser")) {
            const std::string* target = url.queryValue("url");
            if (!target || target->empty()) return error(DeeplinkDecodeErrorCode::MissingArgument);
            return DeeplinkCommand{kind, OpenBrowserRoute{*target}};
        }
        if (equalsIgnoringAsciiCase(url.path, "/feedback")) {
            const std::string* path = url.queryValue("path");
            const std::string* id = url.queryValue("id");
            return DeeplinkCommand{kind, FeedbackRoute{path ? *path : std::string(), id ? *id : std::string()}};
        }
        if (equalsIgnoringAsciiCase(url.path, "/close")) return DeeplinkCommand{kind, CloseRoute{}};
    }
    if (kind == DeeplinkHostKind::External && url.path == "/home") {
        return DeeplinkCommand{kind, HomeRoute{tabOf(url.queryValue("tab")), std::nullopt}};
    }
    return error(DeeplinkDecodeErrorCode::UnrecognizedRoute);
}

const char* routeName(const DeeplinkRoute& route) {
    struct Namer {
        const char* operator()(const OpenBrowserRoute&) const { return "open_browser"; }
        const char* operator()(const FeedbackRoute&) const { return "feedback"; }
        const char* operator()(const CloseRoute&) const { return "close"; }
        const char* operator()(const HomeRoute&) const { return "home"; }
    };
    return std::visit(Namer{}, route);
}

}  // namespace client_core::deeplink
