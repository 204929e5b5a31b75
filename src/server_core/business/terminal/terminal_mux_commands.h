#pragma once

// The tmux commands orvo_server runs outside a bridge: each terminal has a
// tmux server of its own (socket "orvo-terminal-<session>", the server's
// configuration file), run as the desktop user with a cleaned environment.
//
// Stateless; every function blocks its calling thread until the command
// ends or its deadline passes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
// TERMINFO_DIRS, then TMUX_TMPDIR with the user's runtime folder and the
// terminfo directory first.
std::vector<std::string> muxEnvironment(const platform::UserProcessContext& user, const std::string& terminfoDirectory);

TerminalProcessResult runMuxCommand(const MuxTarget& target, const std::vector<std::string>& arguments,
                                    const platform::UserProcessContext& user, const std::string& terminfoDirectory,
                                    std::chrono::steady_clock::time_point deadline,
                                    const utils::thread_runtime::TaskHandle& cancel);

// The tmux server process that holds a terminal's session. A server that
// was restarted under the same socket, or a pid taken over by another
// process, has another identity.
struct MuxServerIdentity {
    uint32_t pid = 0;
    uint64_t startTime = 0;  // field 22 of /proc/<pid>/stat

    bool operator==(const MuxServerIdentity&) const = default;
};

// The pid tmux printed for "#{pid}": trailing CR and LF removed, then one or
// more decimal digits of a non-zero value within 32 bits.
std::optional<uint32_t> parseMuxServerPid(std::string_view output);

// Asks the session's tmux server for its pid; none unless that is a live
// process of `user` with its own /proc entry.
std::optional<MuxServerIdentity> readMuxServerIdentity(const MuxTarget& target,
                                                       const platform::UserProcessContext& user,
                                                       const std::string& terminfoDirectory,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       const utils::thread_runtime::TaskHandle& cancel);

// "if-shell -F -t S #{==:#{pid},PID} 'kill-session -t S'": kills the session
// only inside the server whose pid is `serverPid`.
std::vector<std::string> guardedKillArguments(const std::string& session, uint32_t serverPid);

// Runs one step of the window rename: `operation` names it, `argument` is
// the name it writes (empty for reads), `output` (may be null) receives
// what tmux printed. False with `error` set by the runner.
using MuxRenameStep = std::function<bool(const std::string& operation, const std::string& argument, std::string* output,
                                         std::string& error)>;

// Renames a session's window and proves it: reads the current name, turns
// the window titles on, renames, reads the name back and, when it is not
// `newName`, writes the old name back. False with the failing step's error,
// "orvo_mux_rename_read_window_name_empty" (nothing changed) or
// "orvo_mux_rename_verify_window_name_mismatch" (old name restored).
bool runMuxRenameSequence(const std::string& newName, const MuxRenameStep& step, std::string& error);

// Writes "~/.config/orvo/orvo-mux/orvo-mux.conf" (mode 0600) as the user
// through a temporary file; empty on failure.
std::filesystem::path writeMuxConfig(const platform::UserProcessContext& user, bool clipboard);

// The value of NAME in KEY=VALUE entries.
std::optional<std::string> environmentValue(const std::vector<std::string>& environment, std::string_view name);

}  // namespace host::business::terminal
