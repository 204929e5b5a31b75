#pragma once

// The tmux commands orvo_server runs outside a bridge: each terminal has a
// tmux server of its own (socket "orvo-terminal-<session>", the server's
// configuration file), run as the desktop user with a cleaned environment.
//
// Stateless; every function blocks its calling thread until the command
// ends or its deadline passes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_context.h"
#include "utils/thread_runtime/task_runner.h"

namespace host::business::terminal {

struct MuxTarget {
    std::filesystem::path program;
    std::filesystem::path config;
    std::string session;
};

struct TerminalProcessResult {
    int exitCode = -1;  // or 128 + signal; -1 when not reaped
    std::string output;
    int error = 0;  // errno-style: start failure, 110 deadline, 125 cancelled

    bool succeeded() const { return error == 0 && exitCode == 0; }
};

// The user's environment without TMUX, TMUX_PANE, TMUX_TMPDIR, TERMINFO and
// TERMINFO_DIRS, then TMUX_TMPDIR=/tmp and the terminfo directory first.
std::vector<std::string> muxEnvironment(const std::vector<std::string>& userEnvironment,
                                        const std::string& terminfoDirectory);

TerminalProcessResult runMuxCommand(const MuxTarget& target, const std::vector<std::string>& arguments,
                                    const platform::UserProcessContext& user, const std::string& terminfoDirectory,
                                    std::chrono::steady_clock::time_point deadline,
                                    const utils::thread_runtime::TaskHandle& cancel);

// Writes "~/.config/orvo/orvo-mux/orvo-mux.conf" (mode 0600) as the user
// through a temporary file; empty on failure.
std::filesystem::path writeMuxConfig(const platform::UserProcessContext& user, bool clipboard);

// The value of NAME in KEY=VALUE entries.
std::optional<std::string> environmentValue(const std::vector<std::string>& environment, std::string_view name);

}  // namespace host::business::terminal
