#include "client_core/video/model/port_mapping_rule_checks.h"

#include <string>

#include "utils/string/string_utils.h"

namespace client_core::video {
namespace {

constexpr size_t kMaxNameUtf16Units = 32;

bool isNameWhiteSpace(wchar_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// An optional '-' and decimal digits whose signed value lies in 0..255:
// leading zeros pass, and so does "-0", but no other negative value.
bool isIpv4Field(std::string_view field) {
    const bool negative = !field.empty() && field.front() == '-';
    if (negative) field.remove_prefix(1);
    if (field.empty()) return false;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 255) return false;
    }
    return !negative || value == 0;
}

bool isIpv4(std::string_view text) {
    int fields = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - start;
        if (!isIpv4Field(text.substr(start, length))) return false;
        ++fields;
        if (dot == std::string_view::npos) return fields == 4;
        start = dot + 1;
    }
}

// Groups of one to four hex digits separated by single colons; an empty
// side counts no groups.
bool countGroups(std::string_view side, int& groups) {
    groups = 0;
    if (side.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t colon = side.find(':', start);
        const std::string_view group = side.substr(start, colon == std::string_view::npos ? colon : colon - start);
        if (group.empty() || group.size() > 4) return false;
        for (char c : group) {
            const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex) return false;
        }
        ++groups;
        if (colon == std::string_view::npos) return true;
        start = colon + 1;
    }
}

bool isIpv6(std::string_view text) {
    if (text.size() < 2) return false;
    const size_t gap = text.find("::");
    int groups = 0;
    if (gap == std::string_view::npos) return countGroups(text, groups) && groups == 8;
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    int before = 0;
    int after = 0;
    return countGroups(text.substr(0, gap), before) && countGroups(text.substr(gap + 2), after) && before + after < 8;
}

}  // namespace

bool isValidRuleName(std::string_view utf8) {
    std::wstring name;
    if (utf8.empty() || !utils::string::utf8ToWide(utf8, name)) return false;
    size_t units = 0;
    bool visible = false;
    for (wchar_t c : name) {
        units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
        visible = visible || !isNameWhiteSpace(c);
    }
    return units <= kMaxNameUtf16Units && visible;
}

bool isValidPort(uint32_t port) { return port >= 1 && port <= 65535; }

bool isValidHostAddress(std::string_view text) {
    if (text.empty()) return false;
    if (text.find('.') != std::string_view::npos) return isIpv4(text);
    return isIpv6(text);
}

bool isValidRule(std::string_view name, uint32_t localPort, std::string_view targetHost, uint32_t targetPort) {
    return isValidRuleName(name) && isValidPort(localPort) && isValidHostAddress(targetHost) && isValidPort(targetPort);
}

}  // namespace client_core::video
