#pragma once

// The line requests of the service's control socket, as bytes: what a
// buffer asks for, and when the reader may stop reading. Stateless.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr std::size_t kControlRequestLimit = 4096;

struct ControlRequest {
    enum class Kind { Ensure, SetChildrenWanted, ServerIpc, ServerIpcPeer, Upgrade };
    Kind kind = Kind::Ensure;
    bool childrenWanted = false;    // SetChildrenWanted: 131 and 133 want, 130 and 132 do not
    int peerPid = 0;                // ServerIpcPeer
    std::vector<std::string> lines;  // Upgrade: the lines without their "\n"
    bool upgradeWellFormed = false;  // Upgrade: no NUL, ends with "\n", exactly six lines
};

// True once the buffer holds a whole request (or can never become one).
bool controlRequestComplete(std::string_view buffer);
// The request the whole buffer makes; empty for anything unrecognised.
std::optional<ControlRequest> parseControlRequest(std::string_view buffer);

}  // namespace server
