#pragma once

// The connection side of the local-socket layer: an AF_UNIX stream socket
// to a per-user endpoint (derived from a logical name) or to an explicit
// endpoint handed out by a service.
//
// Lifecycle: idle -> connect -> connected | failed; or idle -> adopt ->
// connected (accepted connections). End of stream moves a connected socket
// to peer-closed, other I/O errors to failed; close moves any state to
// closed. A socket connects at most once: retrying needs a new object.
//
// Threading: every operation may be called from any thread. One reader at a
// time (waitForReadyRead and readAll share a try-lock: a second reader gets
// invalid_state at once); writers queue behind each other; close may run
// while other threads are blocked in connect, waitForReadyRead or write:
// they return disconnected (ECANCELED) and the descriptor is closed only
// after the last of them has left. Nothing throws for I/O (a failing mutex
// throws std::system_error). Time-outs are milliseconds, at most 4294967294.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <sys/types.h>

#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {

class LocalSocket {
public:
    static std::unique_ptr<LocalSocket> create();
    static std::unique_ptr<LocalSocket> create(const ExplicitEndpoint& endpoint);
    ~LocalSocket();
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Connects to the endpoint of `name` (ignored with an explicit endpoint)
    // and requires the server to run as the expected uid (the endpoint's
    // peerUid, else the effective uid).
    LocalSocketResult connect(std::string_view name, std::uint64_t timeoutMs);

    // Waits for data and moves up to 64 KiB into the pending buffer.
    LocalSocketResult waitForReadyRead(std::uint64_t timeoutMs);
    // The pending bytes plus everything readable now, without waiting. An
    // error is reported only when no byte is returned.
    LocalSocketReadResult readAll();
    // Waits up to `timeoutMs` for data, then receives up to into.size()
    // bytes straight into `into` (bytes that waitForReadyRead holds come
    // first). Ok means `received` > 0; otherwise the results of
    // waitForReadyRead. Shares the reader try-lock.
    LocalSocketResult receive(std::span<char> into, std::size_t& received, std::uint64_t timeoutMs);
    // Sends every byte or fails; any failure (time-out included) closes the
    // socket.
    LocalSocketResult write(std::string_view bytes, std::uint64_t timeoutMs);
    // As write, for bytes given in pieces (a frame's header and payload):
    // they leave back to back in one gathering send without being joined.
    LocalSocketResult writeParts(std::span<const std::string_view> parts, std::uint64_t timeoutMs);

    bool isConnected() const;
    // The peer's process id from SO_PEERCRED.
    LocalSocketResult peerPid(std::uint32_t& pid);
    void close();

    // Takes over a connected descriptor (accepted connections).
    LocalSocketResult adopt(int fd);

private:
    struct Impl;
    LocalSocket();
    std::unique_ptr<Impl> impl_;
};

}  // namespace utils
