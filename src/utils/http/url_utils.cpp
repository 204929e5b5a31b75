/*
 * Wraps libcurl's escaping and URL parser in functions that return plain strings and report no
 * errors. Escaping and unescaping fall back to the input text, the host to an empty string, and
 * the path to "/" when the URL does not parse. Each call makes and frees its own handle, so calls
 * share nothing but the once flag, which only the escaping side uses.
 */
#include "utils/http/url_utils.h"

#include "utils/http/curl_request_setup.h"

#include <climits>
#include <memory>

namespace utils {
namespace {

std::once_flag gCurlInitialized;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::unique_ptr<CURL, EasyDeleter> makeEasyForEscaping() {
    // The escape functions keep their own initialisation, so a program that
    // only escapes text still brings libcurl up.
    http_detail::initializeCurlOnce(gCurlInitialized, nullptr);
    return std::unique_ptr<CURL, EasyDeleter>(curl_easy_init());
}

// The text belongs to the caller and is released with curl_free. A part the URL lacks, such as a
// query, gives null just as an error does, so callers treat both as absent.
CurlText urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) {
        return nullptr;
    }
    return CurlText(text);
}

}  // namespace

// libcurl reads a length of 0 as "up to the NUL", so empty text never goes
// there: a view into longer text would bring that text along.
std::string urlEscape(std::string_view text) {
    if (text.empty()) return {};
    auto easy = makeEasyForEscaping();
    // libcurl takes the length as an int, so longer text is returned unchanged instead of being
    // passed with a wrapped length.
    if (!easy || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string(text);
    }
    const CurlText escaped(curl_easy_escape(easy.get(), text.data(), static_cast<int>(text.size())));
    return escaped ? std::string(escaped.get()) : std::string(text);
}

std::string urlUnescape(std::string_view text) {
    if (text.empty()) return {};
    auto easy = makeEasyForEscaping();
    if (!easy || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string(text);
    }
    int length = 0;
    const CurlText decoded(curl_easy_unescape(easy.get(), text.data(), static_cast<int>(text.size()), &length));
    // Non-empty input decodes to at least one byte, so a length of 0 can only mean failure.
    if (!decoded || length <= 0) {
        return std::string(text);
    }
    // Built from the length, because a decoded %00 puts a NUL inside the result.
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

std::string urlHost(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    // The parser needs a NUL-terminated string, which a view does not promise, hence the copy.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return {};
    }
    const CurlText host = urlPart(handle.get(), CURLUPART_HOST);
    return host ? std::string(host.get()) : std::string();
}

std::string urlPathAndQuery(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) {
        return {};
    }
    std::string result;
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        if (const CurlText path = urlPart(handle.get(), CURLUPART_PATH)) {
            result = path.get();
        }
        if (const CurlText query = urlPart(handle.get(), CURLUPART_QUERY)) {
            result += "?";
            result += query.get();
        }
    }
    return result.empty() ? "/" : result;
}

// True when the text holds no CR, LF or NUL; empty text passes. A line break would begin another
// header line, and a NUL would cut a C string short. The explicit 3 keeps the NUL in the search
// set.
bool headerTextIsSafe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace utils
