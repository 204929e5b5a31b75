// Arbitrary bytes through the control socket's request reader and parser:
// never a crash, and an accepted request always came whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server_core/foundation/service/control_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)server::controlRequestComplete(bytes);
    const auto request = server::parseControlRequest(bytes);
    if (request && request->kind != server::ControlRequest::Kind::Upgrade && (bytes.empty() || bytes.back() != '\n')) {
        std::abort();
    }
    if (request && request->kind == server::ControlRequest::Kind::Upgrade && request->upgradeWellFormed &&
        request->lines.size() != 6) {
        std::abort();
    }
    return 0;
}
