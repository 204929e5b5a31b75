/*
 * Connects to a local stream socket and hands it out once the kernel's credentials for the peer
 * show the expected user and a positive pid; separately, matches a process to an X display by its
 * /proc environment. The connect runs non-blocking so its wait can be bounded, and blocking mode
 * is restored as the last step. The two halves share no state; a pid obtained from the first can
 * be passed to the second.
 */
#include "platform/desktop_access/compositor_identity.h"
#include "platform/socket_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::detail {
namespace {

bool waitConnected(int fd) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return false;
    int pending = 0;
    socklen_t length = sizeof(pending);
    // A failed connect also ends the poll, so SO_ERROR must be read to tell it from success.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
}

bool connectLocal(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Relies on connectOwnerSocket's length check: at most 107 bytes are copied, leaving a zero
    // byte from the cleared address as terminator.
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const int started = startLocalConnect(fd, address, sizeof(address), deadline);
    return started == 0 || (started == EINPROGRESS && waitConnected(fd));
}

}  // namespace

int connectOwnerSocket(const std::filesystem::path& path, uid_t expectedUid, pid_t* peerPid) {
    const std::string text = path.native();
    if (!path.is_absolute() || text.size() > sizeof(sockaddr_un::sun_path) - 1) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t length = sizeof(peer);
    const bool ok = connectLocal(fd, text) && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                    length == sizeof(peer) && peer.uid == expectedUid && peer.pid > 0;
    // Flags stay -1 when the checks failed, so every failure after socket() leaves through the one
    // close below.
    const int flags = ok ? ::fcntl(fd, F_GETFL) : -1;
    if (!ok || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    // Written on success only; a refused socket leaves the caller's variable unchanged.
    if (peerPid) *peerPid = peer.pid;
    return fd;
}

std::optional<std::string> processEnvironmentValue(pid_t pid, std::string_view name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) return std::nullopt;
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The "=" belongs to the match, so asking for "DISP" does not find "DISPLAY=:1".
    const std::string prefix = std::string(name) + "=";
    std::optional<std::string> value;
    std::size_t start = 0;
    // Entries are NUL-separated: in "A=1\0B=2\0" they start at 0 and 4, and start 8 ends the loop.
    // A final entry without its NUL runs to the end of the data.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        const std::string_view entry(all.data() + start, end - start);
        if (entry.starts_with(prefix)) value = std::string(entry.substr(prefix.size()));
        start = end + 1;
    }
    return value;
}

std::string displayWithoutScreen(std::string_view display) {
    if (display.ends_with(".0")) display.remove_suffix(2);
    return std::string(display);
}

bool processRunsOnX11Display(pid_t pid, std::string_view display) {
    const auto ownerDisplay = processEnvironmentValue(pid, "DISPLAY");
    const auto ownerSession = processEnvironmentValue(pid, "XDG_SESSION_TYPE");
    // An empty display is refused first, since a process with an empty DISPLAY would otherwise
    // match it.
    return !display.empty() && ownerDisplay && ownerSession && *ownerSession == "x11" &&
           displayWithoutScreen(*ownerDisplay) == displayWithoutScreen(display);
}

}  // namespace platform::detail
