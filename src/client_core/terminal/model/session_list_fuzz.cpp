// The device's list_sessions_resp payload as the management model reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/terminal/model/terminal_management_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<terminal_management::TerminalSessionInfo> sessions;
    std::string error;
    // Built with an explicit size, because the input may hold zero bytes and has no terminator.
    if (terminal_management::parseSessionList(std::string(reinterpret_cast<const char*>(data), size), sessions,
                                              error)) {
        for (const auto& session : sessions) {
            // An accepted list must have a nonzero id and a name for every session; the trap makes
            // a breach a crash.
            if (session.session_id == 0 || session.name.empty()) __builtin_trap();
        }
    }
    return 0;
}
