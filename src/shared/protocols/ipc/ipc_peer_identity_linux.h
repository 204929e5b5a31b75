#pragma once

// Checks the program at the other end of a connected IPC socket: the
// canonical target of /proc/<peer pid>/exe must be "orvo_server" (client
// side) or "orvo" (server side) in the running program's own directory. A
// GUI client cannot read a root server's executable link; then, and only
// on the client side, the service is asked to vouch for the pid
// ("SERVER_IPC_PEER <pid>\n", answered exactly "OK\n").
//
// Stateless apart from per-thread log counters; any thread. Safe while
// another thread reads from the socket.

#include <cstdint>
#include <filesystem>
#include <string>

#include "shared/protocols/ipc/ipc_connection_config_linux.h"

namespace utils {
class LocalSocket;
}

namespace shared::ipc {

// "orvo_server" on the client side, "orvo" on the server side.
const char* expectedPeerProgramName(bool serverSide);

bool verifyIpcPeerProgram(utils::LocalSocket& socket, bool serverSide, std::int64_t timeoutMs,
                          const std::string& controlSocketPath = kServiceControlSocketPath);

}  // namespace shared::ipc
