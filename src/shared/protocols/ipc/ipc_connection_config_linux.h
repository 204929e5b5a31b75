#pragma once

// Where the server's IPC endpoint is. Neither side derives the path itself:
// both ask the system service on its root-owned control socket
// ("SERVER_IPC\n", at most 1000 ms per exchange) and get an explicit
// endpoint whose owner is the desktop user. On the client the expected peer
// is the server's uid; on the server it is the desktop user's uid, and the
// server refuses an answer naming another server uid than its own.
//
// Stateless apart from per-thread log counters; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "shared/protocols/ipc/local_socket_types.h"

namespace shared::ipc {

inline constexpr const char* kServiceControlSocketPath = "/run/orvo-control.sock";

// No result on failure, with `error` set (generic category): ETIMEDOUT for a
// time-out below 1 ms, EAGAIN while the service has no server, EACCES on the
// server side for a server uid other than the effective uid, or the
// exchange's or parser's error. `error` is 0 (system category) on success.
std::optional<utils::ExplicitEndpoint> queryIpcTarget(bool serverSide, std::int64_t timeoutMs,
                                                      std::error_code& error,
                                                      const std::string& controlSocketPath = kServiceControlSocketPath);

}  // namespace shared::ipc
