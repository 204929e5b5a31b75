#pragma once

// The controlled side's detail of a virtual-display answer: a JSON object
// whose "error_code" member is a 32-bit integer.
//
// Any thread.

#include <string>

namespace client_ui::video_ui {

// False (and `code` 0) for text that is no JSON object, a missing or
// non-integer "error_code", or one outside 32 bits.
bool parseVirtualDisplayErrorCode(const std::string& json, int* code);

}  // namespace client_ui::video_ui
