#include "platform/desktop_access/text_to_key_strokes.h"

#include <string>

#include "utils/string/string_utils.h"

namespace platform::detail {
namespace {

void tap(std::vector<KeyStroke>& strokes, std::uint32_t virtualKey) {
    strokes.push_back({virtualKey, true});
    strokes.push_back({virtualKey, false});
}

std::uint32_t hexDigitKey(std::uint32_t digit) { return digit < 10 ? 0x30 + digit : 0x41 + (digit - 10); }

void appendUnicodeEntry(std::vector<KeyStroke>& strokes, char32_t c) {
    strokes.push_back({kVirtualKeyControl, true});
    strokes.push_back({kVirtualKeyShift, true});
    tap(strokes, 0x55);  // U
    strokes.push_back({kVirtualKeyShift, false});
    strokes.push_back({kVirtualKeyControl, false});
    int shift = 28;
    while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) tap(strokes, hexDigitKey((c >> shift) & 0xF));
    tap(strokes, kVirtualKeyReturn);
}

void appendLayoutKey(std::vector<KeyStroke>& strokes, const LayoutKey& key) {
    if (key.shift) strokes.push_back({kVirtualKeyShift, true});
    tap(strokes, key.virtualKey);
    if (key.shift) strokes.push_back({kVirtualKeyShift, false});
}

}  // namespace

std::optional<LayoutKey> usLayoutKey(char32_t c) {
    // Punctuation keys: the plain character, the shifted one, the key.
    static constexpr struct {
        char plain;
        char shifted;
        std::uint32_t virtualKey;
    } kPunctuation[] = {{'`', '~', 0xC0}, {'-', '_', 0xBD},  {'=', '+', 0xBB}, {'[', '{', 0xDB},
                        {']', '}', 0xDD}, {'\\', '|', 0xDC}, {';', ':', 0xBA}, {'\'', '"', 0xDE},
                        {',', '<', 0xBC}, {'.', '>', 0xBE},  {'/', '?', 0xBF}};
    static constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";
    if (c >= U'a' && c <= U'z') return LayoutKey{0x41 + static_cast<std::uint32_t>(c - U'a'), false};
    if (c >= U'A' && c <= U'Z') return LayoutKey{0x41 + static_cast<std::uint32_t>(c - U'A'), true};
    if (c >= U'0' && c <= U'9') return LayoutKey{0x30 + static_cast<std::uint32_t>(c - U'0'), false};
    if (c == U' ') return LayoutKey{0x20, false};
    if (c > 0x7F) return std::nullopt;
    if (const auto digit = kShiftedDigits.find(static_cast<char>(c)); digit != std::string_view::npos) {
        return LayoutKey{0x30 + static_cast<std::uint32_t>(digit), true};
    }
    for (const auto& key : kPunctuation) {
        if (c == static_cast<char32_t>(key.plain)) return LayoutKey{key.virtualKey, false};
        if (c == static_cast<char32_t>(key.shifted)) return LayoutKey{key.virtualKey, true};
    }
    return std::nullopt;
}

bool textToKeyStrokes(std::string_view text, std::vector<KeyStroke>& strokes, const KeyLayoutLookup& layout) {
    strokes.clear();
    if (text.empty()) return true;
    if (text.find('\0') != std::string_view::npos || !utils::string::isValidUtf8(text)) return false;
    std::wstring codePoints;
    if (!utils::string::utf8ToWide(text, codePoints)) return false;
    for (const wchar_t wide : codePoints) {
        const auto c = static_cast<char32_t>(wide);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            strokes.clear();
            return false;
        }
        if (c == U'\t') {
            tap(strokes, kVirtualKeyTab);
        } else if (c == U'\n' || c == U'\r') {
            tap(strokes, kVirtualKeyReturn);
        } else if (std::optional<LayoutKey> key = layout ? layout(c) : std::nullopt) {
            appendLayoutKey(strokes, *key);
        } else {
            appendUnicodeEntry(strokes, c);
        }
    }
    return true;
}

}  // namespace platform::detail
