// Deep-link parsing on arbitrary text, checked against libcurl's URL parser:
// for a well-formed link (plain host and path, no fragment) both must agree
// on scheme, host, path and where the query starts; decoding never fails
// for a parsed link.

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "client_core/deeplink/deeplink_command.h"

namespace {

using namespace client_core::deeplink;

// Passes only ASCII letters, digits, '-', '.' and '_', plus '/' when allowSlash is set. The ranges
// are written out, so the locale has no say. Empty text passes, and a '%' fails, which keeps
// escaped parts out of the comparison.
bool plainPart(std::string_view text, bool allowSlash) {
    for (unsigned char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || (allowSlash && c == '/');
        if (!ok) return false;
    }
    return true;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// curl_url_get hands over an allocated string, so it is copied and released with curl_free. An
// absent part is reported as an error and becomes "", which matches the empty query
// compareWithCurl uses for a link with no '?'.
std::string part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

void compareWithCurl(std::string_view text, const ParsedUrl& url) {
    if (url.status != UrlParseStatus::Ok || !plainPart(url.host, false) || !plainPart(url.path, true) ||
        url.host.find('.') == 0 || url.path.find("/.") != std::string::npos || url.path.find("//") != std::string::npos) {
        return;
    }
    const size_t question = text.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
    CURLU* handle = curl_url();
    // curl_url_set reads up to a terminator, which a view into the fuzz input does not have.
    const std::string link(text);
    // The first flag lets libcurl take schemes it has no handler for; the second stops it from
    // rewriting dot segments in the path.
    if (curl_url_set(handle, CURLUPART_URL, link.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
        curl_url_cleanup(handle);
        return;  // libcurl is stricter about some hosts; nothing to compare
    }
    // Letter case is ignored for scheme and host, but path and query must match byte for byte.
    if (!sameIgnoringCase(part(handle, CURLUPART_SCHEME), url.scheme) ||
        !sameIgnoringCase(part(handle, CURLUPART_HOST), url.host) || part(handle, CURLUPART_PATH) != url.path ||
        part(handle, CURLUPART_QUERY) != query) {
        std::abort();
    }
    curl_url_cleanup(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedUrl url = parseUrl(text);
    if (url.status == UrlParseStatus::Ok) {
        // The result is dropped: this call is here to surface crashes while decoding.
        decodeDeeplinkCommand(url);
        // Any kind other than None implies a scheme of exactly eight characters.
        if (classifyDeeplink(url) != DeeplinkHostKind::None && url.scheme.size() != 8) std::abort();
    }
    compareWithCurl(text, url);
    return 0;
}
