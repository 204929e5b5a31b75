// The stored string lists of the keyboard settings (a file the user can
// edit) through decodeStringList: what decodes encodes to a text that
// decodes to the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/homepage/settings/keyboard/keyboard_settings_conversions.h"

using namespace client_core::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> list = decodeStringList(text);
    if (decodeStringList(encodeStringList(list)) != list) __builtin_trap();
    return 0;
}
