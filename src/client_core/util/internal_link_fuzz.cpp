// Arbitrary text as a link of the client's own scheme: the parser accepts or
// refuses it without crashing, and only links with the scheme's prefix pass.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/util/internal_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& link : {text, "zoremote://internal/" + text}) {
        const auto route = client_core::parseInternalLink(link);
        if (route && link.rfind("zoremote://internal/", 0) != 0) __builtin_trap();
        if (route && (static_cast<int>(route->kind) < 0 || static_cast<int>(route->kind) > 5)) __builtin_trap();
    }
    return 0;
}
