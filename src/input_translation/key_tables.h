#pragma once

// The fixed label/code tables of the four device kinds: one key table and one
// mouse-button table each. Rows keep their order: where two rows carry one
// code, the earlier row names it.

#include <cstdint>
#include <span>
#include <string_view>

struct KeyRow {
    std::string_view label;
    int32_t code;
};

std::span<const KeyRow> windowsKeyRows();
std::span<const KeyRow> androidKeyRows();
std::span<const KeyRow> iosKeyRows();
std::span<const KeyRow> macKeyRows();

// Windows: the mouse-message key-state flags. Android, iOS and Mac share the
// Android button-state bits.
std::span<const KeyRow> windowsMouseButtonRows();
std::span<const KeyRow> mobileAndMacMouseButtonRows();
