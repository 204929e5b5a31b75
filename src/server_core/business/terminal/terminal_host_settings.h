#pragma once

// Where the terminal host finds its parts, and who the desktop user is.
//
// TerminalHostSettings is a plain value. A DesktopUserSource is called on
// the thread that opens or checks a terminal and must be safe to call from
// any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/user_context.h"
#include "server_core/business/terminal/terminal_environment_linux.h"
#include "shared/terminal/terminal_names.h"

namespace host::business::terminal {

struct TerminalHostSettings {
    // The installation's tmux; only used when it passes the trust check.
    std::filesystem::path muxExecutable = kDefaultOrvoMuxExecutable;
    std::string terminfoDirectory = kMuxTerminfoDirectory;
    // Empty: "termlink" in the directory of the running program.
    std::filesystem::path bridgeProgram;
    // How long one terminal emulator may take to show a visible window.
    std::chrono::milliseconds visibleWindowTimeout{5000};
};

// The desktop user terminals run as, with the logind session that makes
// them the desktop user; two targets are the same desktop when uid, session
// id and creation time agree.
struct DesktopUserTarget {
    uint32_t uid = 0;
    std::string sessionId;
    uint64_t createdMonotonic = 0;
    bool locked = false;
    platform::UserProcessContext user;
    // Zero when process `pid` of user `uid` may speak for this session; a
    // process of another logind session is refused. Peers of the local
    // endpoints are refused without it.
    std::function<std::error_code(int pid, uint32_t uid)> ownerCheck;

    bool sameDesktop(const DesktopUserTarget& other) const {
        return uid == other.uid && sessionId == other.sessionId && createdMonotonic == other.createdMonotonic;
    }
};

using DesktopUserSource = std::function<std::optional<DesktopUserTarget>()>;

// The active desktop user session as logind reports it (the user session
// behind a greeter), with the process context of its user.
std::optional<DesktopUserTarget> readActiveDesktopUser();

}  // namespace host::business::terminal
