#pragma once

// Terminal emulator windows on the controlled desktop: which installed
// emulators may be used (trusted system programs of four known kinds), and
// starting one, as the desktop user, with termlink running inside it. The
// caller owns the processes a launch leaves running.
//
// Stateless; every function runs on its caller's thread. A launch blocks
// for at most the time to its deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/user_context.h"

namespace host::business::terminal {

struct TerminalEmulatorCandidate {
    std::string executable;        // canonical path of the program started
    std::string serverExecutable;  // gnome-terminal's server; else the same as executable
    std::string kind;              // "ptyxis", "konsole", "gnome-terminal" or "deepin-terminal"
};

struct TerminalLaunchResult {
    bool ok = false;
    pid_t emulatorPid = -1;
    pid_t serverPid = -1;  // gnome-terminal's private server, else -1
};

// The canonical path when it is a root-owned ELF program below /usr/ or
// /bin/ that only root can change (nor any folder above it); else empty.
std::string resolveTrustedSystemExecutable(const std::string& path);

// The usable emulators, each program once, in a fixed order of preference.
std::vector<TerminalEmulatorCandidate> discoverTerminalEmulators();

// Variables a launch replaces in the user's environment.
bool isLauncherManagedVariable(std::string_view entry);
// An argument deepin-terminal would take as one of its own options.
bool collidesWithDeepinTerminalOptions(const std::vector<std::string>& arguments);

// Starts `candidate` running `bridgePath` with `bridgeArguments`; `marker`
// marks the window (role, title, gnome-terminal's application id), so it
// is visible on command lines. `privateEnvironment` ("NAME=value") reaches
// the bridge through the environment of every process the launch starts,
// never through a command line. Errors: EINVAL for bad input or a program
// that is no longer trusted, ECANCELED at the deadline or on cancellation,
// ETIMEDOUT when gnome-terminal's server did not come up, else the start's
// error. A failed launch leaves no process behind.
TerminalLaunchResult launchTerminalWindow(const TerminalEmulatorCandidate& candidate, const std::string& bridgePath,
                                          const std::vector<std::string>& bridgeArguments, const std::string& marker,
                                          const std::vector<std::string>& privateEnvironment,
                                          const platform::UserProcessContext& userContext,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::function<bool()>& cancelRequested, std::error_code& error);

// Reaps a child of this process, killing it once `grace` has passed (at
// once for zero); sets `pid` to -1.
void reapProcess(pid_t& pid, std::chrono::milliseconds grace);

}  // namespace host::business::terminal
