#pragma once

// The service's answer to "SERVER_IPC\n": where the server's IPC endpoint is
// and which uids own and use it. Stateless; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace shared::ipc {

struct ServerIpcTarget {
    std::string endpointPath;
    std::uint32_t desktopUid = 0;  // owns the endpoint; the GUI client runs as it
    std::uint32_t serverUid = 0;   // the uid the service started the server as
};

// 1 to 107 bytes, no NUL, valid UTF-8, absolute, lexically normal, with a
// file name.
bool isValidIpcEndpointPath(std::string_view path);

// True for a valid answer: with `target` set for status "target", empty for
// "not_ready". False with `error` (generic category): EOVERFLOW for a reply
// outside 1..4096 bytes or a uid of 2^32 or more, EBADMSG for text that is
// not JSON, EACCES for the uid 4294967295 or an unusable path, EPROTO for
// any other shape.
bool parseServerIpcAnswer(std::string_view reply, std::optional<ServerIpcTarget>& target, std::error_code& error);

}  // namespace shared::ipc
