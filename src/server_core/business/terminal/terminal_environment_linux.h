#pragma once

// Whether remote terminals can work on this machine: the trusted location
// of the installation's tmux, a probe that runs it as the desktop user,
// the status a controller's environment check receives and its answer
// message, the pseudo-terminal check, and the shells a terminal may run.
//
// Stateless; every function may run on any thread. probeTerminalEnvironment
// blocks for up to 3 seconds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::terminal {

// The tmux of the installation; a setting whose default is this path.
inline constexpr const char* kDefaultOrvoMuxExecutable = "/opt/orvo/libexec/tmux";

// The canonical path when it is a regular file owned by root, writable by
// neither group nor others and executable; empty otherwise.
std::filesystem::path resolveOrvoMuxExecutable(const std::filesystem::path& configured = kDefaultOrvoMuxExecutable);

// 0 the program runs ("-V") as the desktop user, 1 it is missing or fails,
// 2 the check itself could not be made or ran past 3 seconds.
int probeTerminalEnvironment(const std::filesystem::path& muxExecutable);

struct TerminalEnvironmentStatus {
    int code = 0;
    std::string text;

    bool operator==(const TerminalEnvironmentStatus&) const = default;
};

// A failed probe wins over the login state, which wins over the lock.
TerminalEnvironmentStatus terminalEnvironmentStatus(int probeResult, bool loggedIn, bool locked);

qz_pb::Message makeCheckEnvResponse(std::int64_t requestId, const TerminalEnvironmentStatus& status);

bool isPtyAvailable();

// Exactly "bash" or "zsh".
bool isShellAllowed(std::string_view shell);

// The requested shell when its program is executable; without a request
// bash, else zsh; none when no allowed shell can run.
std::optional<std::string> chooseShell(const std::optional<std::string>& requested);

}  // namespace host::business::terminal
