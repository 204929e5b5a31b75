#include "client_core/clipboard/model/clipboard_text.h"

#include <utf8.h>

#include <cstdint>
#include <iterator>

namespace client_core::clipboard {

std::string crlfToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string lfToCrlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

std::string stripNulAndCrlf(std::string_view text) {
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return crlfToLf(text);
}

std::string utf16LeToUtf8(std::string_view bytes, bool stopAtNul) {
    if (bytes.size() % 2 != 0) return {};
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (unit == 0 && stopAtNul) break;
        units.push_back(unit);
    }
    std::string utf8;
    try {
        utf8::utf16to8(units.begin(), units.end(), std::back_inserter(utf8));
    } catch (const utf8::exception&) {
        return {};
    }
    return crlfToLf(utf8);
}

std::string utf8ToUtf16LeWithNul(std::string_view text) {
    if (!utf8::is_valid(text.begin(), text.end())) return {};
    const std::string normalised = lfToCrlf(crlfToLf(text));
    std::u16string units;
    try {
        utf8::utf8to16(normalised.begin(), normalised.end(), std::back_inserter(units));
    } catch (const utf8::exception&) {
        return {};
    }
    std::string out;
    out.reserve(units.size() * 2 + 2);
    for (const char16_t unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    out.append(2, '\0');
    return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) utf8::append(static_cast<uint8_t>(byte), std::back_inserter(out));
    return out;
}

bool utf8ToLatin1(std::string_view text, std::string& out) {
    out.clear();
    if (!utf8::is_valid(text.begin(), text.end())) return false;
    for (auto it = text.begin(); it != text.end();) {
        const uint32_t codePoint = utf8::next(it, text.end());
        if (codePoint > 0xFF) return false;
        out.push_back(static_cast<char>(codePoint));
    }
    return true;
}

}  // namespace client_core::clipboard
