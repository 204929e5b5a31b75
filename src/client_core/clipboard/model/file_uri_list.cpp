/*
 * Turns a copied file list into absolute local paths. Each line that is neither empty nor a "#"
 * comment is checked for scheme and host, percent-decoded and held to the name rule. The first
 * line that fails rejects the whole list.
 */
#include "client_core/clipboard/model/file_uri_list.h"

#include <utf8.h>

#include <iterator>

namespace client_core::clipboard {
namespace {

constexpr size_t kMaxNameUnits = 260;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodePath(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0' || c == '#' || c == '?') return false;
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Both digits must lie inside the text: "%41" at the end gives 'A', while "%4" is refused.
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        const char byte = static_cast<char>(high * 16 + low);
        // An escaped slash would become a separator that the URI did not show as one, and a NUL
        // would cut the path short in C calls.
        if (byte == '\0' || byte == '/') return false;
        out.push_back(byte);
        i += 2;
    }
    return true;
}

}  // namespace

bool isValidDescriptorName(std::string_view name) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (name.empty() || name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
    // Validity comes first because utf8to16 throws on malformed input.
    if (!utf8::is_valid(name.begin(), name.end())) return false;
    std::u16string units;
    utf8::utf8to16(name.begin(), name.end(), std::back_inserter(units));
    return units.size() < kMaxNameUnits;
}

bool parseLocalFileUri(std::string_view uri, std::string& path) {
    path.clear();
    constexpr std::string_view kScheme = "file://";
    // Eight is the seven characters of the scheme plus the slash that starts the path.
    if (uri.size() < 8 || uri.substr(0, kScheme.size()) != kScheme) return false;
    uri.remove_prefix(kScheme.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return false;
    std::string decoded;
    if (!decodePath(uri.substr(slash), decoded) || decoded == "/" || !isValidDescriptorName(decoded)) return false;
    path = std::move(decoded);
    return true;
}

bool isLocalFileUriList(std::string_view text) {
    bool any = false;
    std::string path;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!parseLocalFileUri(line, path)) return false;
        any = true;
    }
    return any;
}

}  // namespace client_core::clipboard
