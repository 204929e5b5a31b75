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
