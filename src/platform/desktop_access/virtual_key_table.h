#pragma once

// Windows virtual-key codes (what controllers send) with the physical key
// they stand for on a Linux keyboard: the XKB key name (X11 back-end) and
// the evdev key code (Mutter back-end). Generic modifiers map to the left
// key; letters and punctuation to the positions of a US keyboard.

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

struct VirtualKeyRow {
    std::uint32_t virtualKey;
    std::string_view xkbName;
    std::uint32_t evdevCode;
};

extern const std::array<VirtualKeyRow, 107> kVirtualKeyTable;

// Evdev code of the first row of `virtualKey`; 0 when the table has none.
std::int32_t evdevCodeForVirtualKey(std::int32_t virtualKey);

}  // namespace platform
