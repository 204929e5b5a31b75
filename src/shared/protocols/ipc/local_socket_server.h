#pragma once

// The listening side of the local-socket layer. A server claims an endpoint
// (a logical name in the per-user runtime directory, or an explicit
// endpoint handed out by a service and possibly owned by another user),
// holds its lock file while it lives, and hands out accepted connections as
// LocalSocket objects after checking the client's uid; clients of another
// uid are closed and never reach the caller.
//
// Lifecycle: idle -> listen -> listening | failed; a fatal accept error ->
// failed; close -> closed. A failed server cannot listen again. Resource
// shortages while accepting (EMFILE, ENFILE, ENOBUFS, ENOMEM) are returned
// as io_error but leave the server listening, so the caller can retry.
//
// Threading: listen holds the state lock throughout; accept waits outside
// it, so close (from any thread) wakes a blocked accept, which returns
// disconnected (ECANCELED), and closes the descriptor only after it left.
// Accepted sockets live on independently of the server.

#include <memory>
#include <string>
#include <string_view>

#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {

struct LocalSocketAcceptResult : LocalSocketResult {
    std::unique_ptr<LocalSocket> socket;  // set only with status ok
};

class LocalSocketServer {
public:
    static std::unique_ptr<LocalSocketServer> create();
    // Replaces the XDG_RUNTIME_DIR or /tmp part of the runtime directory.
    static std::unique_ptr<LocalSocketServer> create(std::string runtimeDirectoryOverride);
    static std::unique_ptr<LocalSocketServer> create(const ExplicitEndpoint& endpoint);
    ~LocalSocketServer();
    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    // `name` is ignored with an explicit endpoint. Another live owner gives
    // access_denied with EADDRINUSE.
    LocalSocketResult listen(std::string_view name);

    // Blocks until a client of the demanded uid connects, an error occurs or
    // the server is closed. With `expected`, the server must have that
    // explicit endpoint (path and owner) and clients must run as its peerUid.
    LocalSocketAcceptResult accept();
    LocalSocketAcceptResult accept(const ExplicitEndpoint& expected);

    // Stops listening and removes the socket file if it is still ours; the
    // lock file stays. Idempotent.
    void close();

    // The path the socket was bound under (for explicit endpoints a path
    // through the verified directory's descriptor); empty until listening.
    std::string boundPath() const;

private:
    struct Impl;
    LocalSocketServer();
    LocalSocketAcceptResult acceptImpl(const ExplicitEndpoint* expected);
    std::unique_ptr<Impl> impl_;
};

}  // namespace utils
