#pragma once

// XKB's physical key names (without their trailing fill) and the labels the
// input-translation tables know these keys by. Key names denote positions,
// so a label follows the US layout's position, whatever the active layout
// puts on the key.

#include <cstddef>

namespace client_ui::keyboard {

struct XkbKeyLabelRow {
    size_t nameLength;
    const char* name;
    const char* label;
};

extern const XkbKeyLabelRow XkbKeyLabelTable[103];

// The label of the first row with this name, or null.
const char* xkbKeyLabel(size_t nameLength, const char* name);

}  // namespace client_ui::keyboard
