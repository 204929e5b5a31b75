#include "platform/desktop_access/virtual_key_table.h"

namespace platform {

const std::array<VirtualKeyRow, 107> kVirtualKeyTable = {{
    {0x08, "BKSP", 14}, {0x09, "TAB", 15},   {0x0D, "RTRN", 28}, {0x10, "LFSH", 42}, {0x11, "LCTL", 29},
    {0x12, "LALT", 56}, {0x13, "PAUS", 119}, {0x14, "CAPS", 58}, {0x1B, "ESC", 1},   {0x20, "SPCE", 57},
    {0x21, "PGUP", 104}, {0x22, "PGDN", 109}, {0x23, "END", 107}, {0x24, "HOME", 102}, {0x25, "LEFT", 105},
    {0x26, "UP", 103},  {0x27, "RGHT", 106}, {0x28, "DOWN", 108}, {0x2C, "PRSC", 99}, {0x2D, "INS", 110},
    {0x2E, "DELE", 111},
    // Digits.
    {0x30, "AE10", 11}, {0x31, "AE01", 2}, {0x32, "AE02", 3}, {0x33, "AE03", 4}, {0x34, "AE04", 5},
    {0x35, "AE05", 6},  {0x36, "AE06", 7}, {0x37, "AE07", 8}, {0x38, "AE08", 9}, {0x39, "AE09", 10},
    // Letters A..Z.
    {0x41, "AC01", 30}, {0x42, "AB05", 48}, {0x43, "AB03", 46}, {0x44, "AC03", 32}, {0x45, "AD03", 18},
    {0x46, "AC04", 33}, {0x47, "AC05", 34}, {0x48, "AC06", 35}, {0x49, "AD08", 23}, {0x4A, "AC07", 36},
    {0x4B, "AC08", 37}, {0x4C, "AC09", 38}, {0x4D, "AB07", 50}, {0x4E, "AB06", 49}, {0x4F, "AD09", 24},
    {0x50, "AD10", 25}, {0x51, "AD01", 16}, {0x52, "AD04", 19}, {0x53, "AC02", 31}, {0x54, "AD05", 20},
    {0x55, "AD07", 22}, {0x56, "AB04", 47}, {0x57, "AD02", 17}, {0x58, "AB02", 45}, {0x59, "AD06", 21},
    {0x5A, "AB01", 44},
    {0x5B, "LWIN", 125}, {0x5C, "RWIN", 126}, {0x5D, "MENU", 127},
    // Keypad.
    {0x60, "KP0", 82}, {0x61, "KP1", 79}, {0x62, "KP2", 80}, {0x63, "KP3", 81}, {0x64, "KP4", 75},
    {0x65, "KP5", 76}, {0x66, "KP6", 77}, {0x67, "KP7", 71}, {0x68, "KP8", 72}, {0x69, "KP9", 73},
    {0x6A, "KPMU", 55}, {0x6B, "KPAD", 78}, {0x6D, "KPSU", 74}, {0x6E, "KPDL", 83}, {0x6F, "KPDV", 98},
    // Function keys.
    {0x70, "FK01", 59}, {0x71, "FK02", 60}, {0x72, "FK03", 61}, {0x73, "FK04", 62}, {0x74, "FK05", 63},
    {0x75, "FK06", 64}, {0x76, "FK07", 65}, {0x77, "FK08", 66}, {0x78, "FK09", 67}, {0x79, "FK10", 68},
    {0x7A, "FK11", 87}, {0x7B, "FK12", 88},
    {0x90, "NMLK", 69}, {0x91, "SCLK", 70},
    {0xA0, "LFSH", 42}, {0xA1, "RTSH", 54}, {0xA2, "LCTL", 29}, {0xA3, "RCTL", 97}, {0xA4, "LALT", 56},
    {0xA5, "RALT", 100},
    // Punctuation.
    {0xBA, "AC10", 39}, {0xBB, "AE12", 13}, {0xBC, "AB08", 51}, {0xBD, "AE11", 12}, {0xBE, "AB09", 52},
    {0xBF, "AB10", 53}, {0xC0, "TLDE", 41}, {0xDB, "AD11", 26}, {0xDC, "BKSL", 43}, {0xDD, "AD12", 27},
    {0xDE, "AC11", 40}, {0xE2, "LSGT", 86},
}};

std::int32_t evdevCodeForVirtualKey(std::int32_t virtualKey) {
    for (const VirtualKeyRow& row : kVirtualKeyTable) {
        if (static_cast<std::int64_t>(row.virtualKey) == virtualKey) return static_cast<std::int32_t>(row.evdevCode);
    }
    return 0;
}

}  // namespace platform
