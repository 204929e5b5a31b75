#pragma once

// Turns text into virtual-key strokes for the back-ends' text injection.
// Characters the desktop's keyboard layout has are typed as their keys
// (with Shift where the layout needs it); only the others go through the
// Ctrl+Shift+U, hex digits, Enter entry of GTK and IBus input methods, so a
// program without an input method never receives digits and Enters in
// place of plain text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::detail {

struct KeyStroke {
    std::uint32_t virtualKey = 0;
    bool pressed = false;

    bool operator==(const KeyStroke&) const = default;
};

// Where the current layout has a character: its key and whether it needs Shift.
struct LayoutKey {
    std::uint32_t virtualKey = 0;
    bool shift = false;
};
using KeyLayoutLookup = std::function<std::optional<LayoutKey>(char32_t)>;

inline constexpr std::uint32_t kVirtualKeyShift = 0x10;
inline constexpr std::uint32_t kVirtualKeyControl = 0x11;
inline constexpr std::uint32_t kVirtualKeyReturn = 0x0D;
inline constexpr std::uint32_t kVirtualKeyTab = 0x09;

// The key of a printable ASCII character on a US keyboard, the positions
// the virtual-key table stands for; empty for anything else.
std::optional<LayoutKey> usLayoutKey(char32_t c);

// False (and no strokes) for text with a NUL byte, invalid UTF-8 or a code
// point that is no character. An empty `layout` types every character but
// tab and line ends through the Unicode entry.
bool textToKeyStrokes(std::string_view text, std::vector<KeyStroke>& strokes, const KeyLayoutLookup& layout = {});

}  // namespace platform::detail
