#pragma once

// Owning an endpoint: the lock file beside the socket (socket path +
// ".lock", a regular file with one link, owned by the endpoint's owner, mode
// 0600, never removed) that one process at a time holds with flock, the
// replacement of socket files left behind by dead processes, and the two
// ways of binding (a derived per-user path, or an explicit endpoint bound
// for another user through a private temporary directory so that the file
// appears only with its final owner and mode).
//
// Functions return 0 or an errno value; EADDRINUSE means another live
// process owns the endpoint. Stateless and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "shared/protocols/ipc/local_socket_types.h"
#include "utils/system/unique_fd.h"

namespace utils {

using UniqueFd = detail::UniqueFd;

// Takes the lock of the endpoint at `socketPath` for `ownerUid` into `lock`.
int acquireEndpointLock(const std::string& socketPath, uid_t ownerUid, UniqueFd& lock);

// Removes a socket file of `uid` at `path`; a missing file is success; any
// other kind of file, or another owner, gives EACCES and stays.
int removeStaleSocket(const std::string& path, uid_t uid);

// Connects to `path` once: 0 when a server answers, else the connect errno.
// ECONNREFUSED and ENOENT mean the file is stale or gone.
int probeLocalEndpoint(const std::string& path);

// Takes the lock, then binds `socketFd` to `path`, replacing a stale socket
// file of `uid`.
int bindDerivedEndpoint(int socketFd, const std::string& path, uid_t uid, const sockaddr* address,
                        socklen_t addressLength, UniqueFd& lock);

// Takes the lock, binds inside a fresh private directory beside `path`,
// gives the socket to `ownerUid` with mode 0600, then links it into place
// (replacing a stale socket file). `identity` receives the bound file's stat.
int bindExplicitEndpoint(int socketFd, const std::string& path, uid_t ownerUid, UniqueFd& lock,
                         struct stat& identity);

// True when `path` still names the file recorded in `identity` (lstat).
bool isSameSocketFile(const std::string& path, const struct stat& identity);

// A reservation of a derived endpoint for a socket class of another toolkit:
// the lock is held and stale files are gone while it lives. Releasing it
// removes a socket file of the effective uid at the path, then drops the
// lock. One owner; not thread-safe.
class LocalEndpointLock {
public:
    LocalEndpointLock() = default;
    ~LocalEndpointLock();
    LocalEndpointLock(const LocalEndpointLock&) = delete;
    LocalEndpointLock& operator=(const LocalEndpointLock&) = delete;

    bool holdsLock() const { return lock_.valid(); }
    const std::string& path() const { return path_; }

private:
    friend LocalSocketResult reserveLocalEndpoint(LocalEndpointLock&, std::string_view, std::string&);
    UniqueFd lock_;
    std::string path_;
};

// On ok, `path` is where the toolkit server must listen. A holder that
// already holds a lock gives invalid_state; a live owner gives io_error with
// EADDRINUSE.
LocalSocketResult reserveLocalEndpoint(LocalEndpointLock& holder, std::string_view name, std::string& path);

}  // namespace utils
