#pragma once
// Small POSIX socket helpers shared by the engine and the relay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zodizazuvov::net {

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// "host:port", "[v6]:port", optionally after "ws://", "wss://" or "tcp://"
// and before a "/path". Empty result for anything else (no port, port 0,
// port above 65535, empty host). `allowPortZero` accepts port 0 for a
// listening address ("pick a free port").
std::optional<Endpoint> parseEndpoint(std::string_view text, bool allowPortZero = false);

// A non-blocking TCP socket whose connect to `endpoint` has started; -1 with
// errno set when resolving or creating fails. Completion is signalled by
// POLLOUT; then `finishConnect` tells the outcome.
int startConnect(const Endpoint& endpoint);
// 0 when the connect of `fd` succeeded, else the socket error.
int finishConnect(int fd);

// A listening, non-blocking TCP socket on host:port (port 0 picks one);
// -1 on failure. `boundPort` receives the port actually bound.
int listenOn(const Endpoint& endpoint, std::uint16_t* boundPort);

void setNoDelay(int fd);
// close() that retries nothing: on Linux a failed close still frees the descriptor.
void closeQuietly(int& fd);

}  // namespace zodizazuvov::net
