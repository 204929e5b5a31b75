// Normalises arbitrary bytes as a session display name: a normalised name
// is valid and normalises to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "shared/terminal/terminal_names.h"

using namespace host::business::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const DisplayNameResult result = normalizeSessionDisplayName(bytes);
    if (const auto* name = std::get_if<std::string>(&result)) {
        const DisplayNameResult again = normalizeSessionDisplayName(*name);
        if (!std::holds_alternative<std::string>(again) || std::get<std::string>(again) != *name) std::abort();
    }
    muxControlEndpointNameFor(1000, bytes);
    return 0;
}
