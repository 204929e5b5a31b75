#pragma once

// Shared vocabulary of the local-socket layer: the outcome of every
// operation (a status plus the errno behind it) and an endpoint handed out
// by a service instead of being derived from a name.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <system_error>

namespace utils {

enum class LocalSocketStatus : std::int32_t {
    ok = 0,
    timeout = 1,
    disconnected = 2,
    server_not_found = 3,
    access_denied = 4,
    io_error = 5,
    invalid_argument = 6,
    invalid_state = 7,
};

// "ok", "timeout", ... as the enumerators are spelled; "unknown" otherwise.
const char* localSocketStatusText(LocalSocketStatus status);
std::ostream& operator<<(std::ostream& out, LocalSocketStatus status);

// `detail` is the errno behind the status in the generic category; ok,
// invalid_argument and invalid_state carry 0 in the system category.
struct LocalSocketResult {
    LocalSocketStatus status = LocalSocketStatus::ok;
    std::error_code detail;

    bool ok() const { return status == LocalSocketStatus::ok; }

    static LocalSocketResult success() { return {}; }
    static LocalSocketResult withStatus(LocalSocketStatus status) { return {status, {}}; }
    static LocalSocketResult withErrno(LocalSocketStatus status, int error) {
        return {status, std::error_code(error, std::generic_category())};
    }
};

struct LocalSocketReadResult : LocalSocketResult {
    std::string bytes;
};

struct ExplicitEndpoint {
    std::string path;           // absolute socket path
    std::uint32_t ownerUid = 0;  // owns the socket file, its lock file and its directory
    std::uint32_t peerUid = 0;   // the uid the other end must run as

    bool operator==(const ExplicitEndpoint&) const = default;
};

// errno -> status: EPERM/EACCES access_denied; EPIPE, ECONNRESET, ENOTCONN,
// ECANCELED disconnected; ETIMEDOUT timeout; EBADF disconnected while the
// socket is closing; 0 ok; anything else io_error.
LocalSocketStatus statusFromErrno(int error, bool closing);
// As statusFromErrno, but ENOENT, ENOTDIR and ECONNREFUSED mean no server.
LocalSocketStatus connectStatusFromErrno(int error, bool closing);

// The result for an errno: the mapped status with the errno as detail.
LocalSocketResult resultFromErrno(int error, bool closing);

}  // namespace utils
