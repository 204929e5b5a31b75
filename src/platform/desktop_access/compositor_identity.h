#pragma once

// Proving who serves a desktop socket: connect a local socket and read its
// peer's credentials, and read what a process says about its display in its
// environment. Used to pin the compositor's D-Bus services to the process
// behind the session's Wayland socket (or to the process of this X display).
//
// Threading: stateless; any thread. The socket is connected with the
// caller's identity (call it on a thread that took the desktop user's).

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// A connected, blocking, close-on-exec stream socket to `path` whose peer
// runs as `expectedUid`; -1 otherwise. The path must be absolute and at most
// 107 bytes; a connect still in progress gets 1000 ms. `peerPid`, when
// given, receives the peer's process id.
int connectOwnerSocket(const std::filesystem::path& path, uid_t expectedUid, pid_t* peerPid = nullptr);

// The value of the last "NAME=" entry of the process's environment; empty
// when the variable or the file is missing.
std::optional<std::string> processEnvironmentValue(pid_t pid, std::string_view name);

// ":1.0" becomes ":1"; other names stay as they are.
std::string displayWithoutScreen(std::string_view display);

// The process's environment says it runs on this X display (compared
// without a ".0" screen suffix) in an "x11" session.
bool processRunsOnX11Display(pid_t pid, std::string_view display);

}  // namespace platform::detail
