#pragma once

// The answer of orvo_service to "SERVER_IPC": where the user's orvo_server
// listens for local IPC and which uids the desktop user and the server run
// as, or that the server is not ready. The encoder writes doubtful targets
// as not ready; the parser is strict and never throws. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace shared::service_control {

inline constexpr std::uint32_t kMissingUid = 0xffffffffu;

struct ServerIpcTarget {
    std::string endpointPath;
    std::uint32_t desktopUid = kMissingUid;
    std::uint32_t serverUid = kMissingUid;
    bool operator==(const ServerIpcTarget&) const = default;
};

std::string encodeServerIpcAnswer(const std::optional<ServerIpcTarget>& target);
// True for a well-formed answer (target empty when not ready); false with
// EOVERFLOW (size, uid range), EBADMSG (syntax), EPROTO (structure) or
// EACCES (unsafe path or missing uid).
bool parseServerIpcAnswer(const std::string& text, std::optional<ServerIpcTarget>& target, std::error_code& error);
bool isValidServerIpcEndpointPath(const std::string& path);

}  // namespace shared::service_control
