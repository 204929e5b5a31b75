#pragma once

// Visible-attach mode of termlink: runs inside a terminal window that
// orvo_server opened on the desktop, marks and finds that window, proves
// itself on the server's visible-attach endpoint with its one-time token,
// and runs a tmux client on the remote terminal's session in the window,
// reporting readiness and the window's size until tmux ends, the window is
// destroyed or the server closes it. One thread; writes no log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace termlink {

struct VisibleAttachOptions {
    std::string ipcServer;
    std::string attemptToken;
    std::uint32_t sessionId = 0;
    std::string muxSession;
    std::string muxConfig;
    std::string muxExecutable;
};

// None for any unusable command line (missing, empty, repeated or unknown
// options, a bad token, session id or path).
std::optional<VisibleAttachOptions> parseVisibleAttachOptions(const std::vector<std::string>& arguments);

// `arguments` excludes the program name. 0 once attached, 2 for every
// failure before that.
int runVisibleAttachMode(const std::vector<std::string>& arguments);

}  // namespace termlink
