#include "client_core/clipboard/model/file_uri_list.h"

#include <utf8.h>

#include <iterator>
#include <optional>
#include <string>

namespace client_core::clipboard {
namespace {

constexpr size_t kMaxPathUnits = 260;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodePath(std::string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out.push_back(path[i]);
            continue;
        }
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexValue(path[i + 1]);
        const int low = hexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0' || byte == '/') return std::nullopt;
        out.push_back(byte);
        i += 2;
    }
    return out;
}

bool isLocalFileUri(std::string_view line) {
    constexpr std::string_view kScheme = "file://";
    if (line.substr(0, kScheme.size()) != kScheme) return false;
    line.remove_prefix(kScheme.size());
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view host = line.substr(0, slash);
    if (!host.empty() && host != "localhost") return false;
    const auto path = decodePath(line.substr(slash));
    if (!path || *path == "/") return false;
    if (path->find_first_of(std::string_view("\0#?\\", 4)) != std::string::npos) return false;
    if (!utf8::is_valid(path->begin(), path->end())) return false;
    std::u16string units;
    utf8::utf8to16(path->begin(), path->end(), std::back_inserter(units));
    return units.size() < kMaxPathUnits;
}

}  // namespace

bool isLocalFileUriList(std::string_view text) {
    bool any = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!isLocalFileUri(line)) return false;
        any = true;
    }
    return any;
}

}  // namespace client_core::clipboard
