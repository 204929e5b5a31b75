#pragma once

// The model names of the machine's graphics cards ("card<N>" devices of the
// drm subsystem) as udev and its hardware database know them, without
// duplicates, in enumeration order. Every failure gives a shorter or empty
// list; nothing is logged. Thread-safe.

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> queryDrmDeviceModels();
// A udev value as text: empty for an absent, empty or malformed UTF-8 value.
std::string readUdevText(const char* value);
// "card" followed by one or more decimal digits.
bool isDrmCardName(const std::string& name);

}  // namespace platform
