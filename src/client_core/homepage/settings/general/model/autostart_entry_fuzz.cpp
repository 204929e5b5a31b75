// Feeds arbitrary bytes to the autostart entry parser: it must accept or
// refuse them without crashing, and an accepted entry holds only valid text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/homepage/settings/general/model/autostart_entry.h"
#include "utils/string/string_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entry = client_core::settings::parseAutoStartEntryText(text);
    if (!entry) return 0;
    for (const auto& [key, value] : *entry) {
        if (!utils::string::isValidUtf8(key) || !utils::string::isValidUtf8(value)) std::abort();
        if (key.find('=') != std::string::npos) std::abort();
    }
    return 0;
}
