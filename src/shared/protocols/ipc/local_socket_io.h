#pragma once

// Descriptor-level helpers of the local-socket layer, shared by the
// connection and listening sides. Stateless and thread-safe.

#include <chrono>
#include <sys/types.h>

#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {

// A non-blocking, close-on-exec AF_UNIX stream socket; -1 with errno set.
int openLocalStreamSocket();

// Polls `socketFd` for `events` and `wakeFd` for POLLIN. Ok when the socket
// reports a wanted event or an error/hang-up condition; disconnected
// (ECANCELED) when the wake descriptor fires first; timeout (ETIMEDOUT) once
// `deadline` has passed, if `hasDeadline`. The wake descriptor is never
// drained, so after a close every later wait ends at once.
LocalSocketResult waitForSocketEvent(int socketFd, short events, int wakeFd,
                                     std::chrono::steady_clock::time_point deadline, bool hasDeadline);

// SO_PEERCRED of a connected socket. False with `error` set when the query
// fails (EIO for an answer of the wrong size).
bool readPeerCredentials(int fd, pid_t& pid, uid_t& uid, int& error);

// True when the peer runs as `expectedUid`; otherwise false with `error`
// (EACCES for another uid).
bool checkPeerUid(int fd, uid_t expectedUid, int& error);

}  // namespace utils
