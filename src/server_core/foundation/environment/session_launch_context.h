#pragma once

// What a root process needs to start a program inside a desktop session:
// the session it aims at (SessionTarget), and the session's environment,
// the program directory and the X authority source (SessionLaunchContext).
//
// prepareSessionLaunchContext proves the target against logind, the display
// server and the X authority; prepareUserSessionLaunchContext is the lighter
// check for a user's own session. Both read everything afresh; errors are
// generic-category codes where EIO and EAGAIN may settle by themselves.
//
// Threading: synchronous on the caller's thread; the user manager query runs
// on a short-lived thread with the user's identity when the caller is root.

#include <chrono>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace server {

struct SessionTarget {
    std::string seat;
    std::string sessionId;
    uint32_t uid = 0;
    std::string sessionClass;
    std::string sessionType;
    uint64_t createdMonotonic = 0;
    bool operator==(const SessionTarget&) const = default;
};

struct SessionLaunchContext {
    std::vector<std::string> environment;
    std::filesystem::path executableDirectory;
    std::string xauthoritySource;  // "xserver_arg", "environment", "gdm_runtime", "user_home" or empty
};

struct SessionLaunchDraft {
    const SessionTarget* target = nullptr;
    std::string display;
    std::string waylandDisplay;
    std::vector<std::string> environment;

    // Reads the user manager's environment and turns it into the session
    // part of `environment`; `stage` names the step for the failure line.
    bool loadUserManagerEnvironment(std::string& stage, std::error_code& error);
};

std::optional<SessionLaunchContext> prepareSessionLaunchContext(const SessionTarget& target, std::error_code& error);
std::optional<SessionLaunchContext> prepareUserSessionLaunchContext(const SessionTarget& target,
                                                                   std::error_code& error);
std::optional<SessionLaunchContext> composeSessionLaunchContext(SessionLaunchDraft&& draft, std::error_code& error);
// The one live display socket of `uid` in `runtime` for a Wayland session:
// the WAYLAND_DISPLAY of `variables` when set (EAGAIN unless live), else the
// single "wayland-*" socket found, then written there too (EBUSY for two,
// EAGAIN for none).
bool findWaylandDisplay(SessionLaunchDraft& draft, std::map<std::string, std::string>& variables,
                        const std::string& runtime, uid_t uid, std::error_code& error);

// Start time (clock ticks since boot) of a process; 0 when unreadable.
uint64_t processStartTime(int pid);
// The start time field of a /proc stat line; 0 when malformed.
uint64_t parseProcessStartTime(const std::string& statLine);
// "/tmp/.X11-unix/X<n>" for a local display name, else empty.
std::string x11DisplaySocketPath(const std::string& display);
std::optional<std::string> resolveXAuthority(SessionLaunchDraft& draft, int serverPid, std::error_code& error);
std::string setXAuthority(SessionLaunchDraft& draft, const std::string& path, const std::string& source);
bool isReservedLaunchVariable(const std::string& entry);
// The argument after the first "-auth" of a NUL-separated command line.
std::optional<std::string> authArgumentOfCommandLine(const std::string& commandLine);

// The manager's "Environment" strings reduced to the inherited session
// variables; empty with EOVERFLOW beyond 65536 bytes (length + 1 each).
std::optional<std::map<std::string, std::string>> filterManagerEnvironment(const std::vector<std::string>& strings,
                                                                           std::error_code& error);

struct SocketPeer {
    int pid = 0;
    uid_t uid = 0;
};
// The process listening on a Unix socket, when it belongs to `uid` (or, with
// `abstractAndRoot`, to root; the path is then an abstract name). A
// listener whose backlog is full is asked again until `deadline`; callers
// that probe several sockets share one deadline, so that sockets held full
// cost that one wait in all.
std::optional<SocketPeer> displayServerProcess(const std::string& path, bool abstractAndRoot, uid_t uid,
                                               std::chrono::steady_clock::time_point deadline);
// The same with one second to wait.
std::optional<SocketPeer> displayServerProcess(const std::string& path, bool abstractAndRoot, uid_t uid);

}  // namespace server
