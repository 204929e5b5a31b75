#include "shared/protocols/ipc/local_socket_types.h"

#include <cerrno>
#include <ostream>

namespace utils {

const char* localSocketStatusText(LocalSocketStatus status) {
    switch (status) {
        case LocalSocketStatus::ok: return "ok";
        case LocalSocketStatus::timeout: return "timeout";
        case LocalSocketStatus::disconnected: return "disconnected";
        case LocalSocketStatus::server_not_found: return "server_not_found";
        case LocalSocketStatus::access_denied: return "access_denied";
        case LocalSocketStatus::io_error: return "io_error";
        case LocalSocketStatus::invalid_argument: return "invalid_argument";
        case LocalSocketStatus::invalid_state: return "invalid_state";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& out, LocalSocketStatus status) {
    return out << localSocketStatusText(status);
}

LocalSocketStatus statusFromErrno(int error, bool closing) {
    switch (error) {
        case 0: return LocalSocketStatus::ok;
        case EPERM:
        case EACCES: return LocalSocketStatus::access_denied;
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ECANCELED: return LocalSocketStatus::disconnected;
        case ETIMEDOUT: return LocalSocketStatus::timeout;
        case EBADF: return closing ? LocalSocketStatus::disconnected : LocalSocketStatus::io_error;
        default: return LocalSocketStatus::io_error;
    }
}

LocalSocketStatus connectStatusFromErrno(int error, bool closing) {
    if (error == ENOENT || error == ENOTDIR || error == ECONNREFUSED) {
        return LocalSocketStatus::server_not_found;
    }
    return statusFromErrno(error, closing);
}

LocalSocketResult resultFromErrno(int error, bool closing) {
    const LocalSocketStatus status = statusFromErrno(error, closing);
    if (status == LocalSocketStatus::ok) {
        return LocalSocketResult::success();
    }
    return LocalSocketResult::withErrno(status, error);
}

}  // namespace utils
