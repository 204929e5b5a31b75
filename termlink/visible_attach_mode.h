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
    std::string attemptToken;  // from the environment, never the command line
    std::string windowMarker;  // the window's role or title
    std::uint32_t sessionId = 0;
    std::string muxSession;
    std::string muxConfig;
    std::string muxExecutable;
};

// None for any unusable command line (missing, empty, repeated or unknown
// options, a bad marker, session id or path) or a bad `attemptToken`.
std::optional<VisibleAttachOptions> parseVisibleAttachOptions(const std::vector<std::string>& arguments,
                                                              const std::string& attemptToken);

// `arguments` excludes the program name; the attempt token is taken from
// the environment (and removed from it). 0 once attached, 2 for every
// failure before that.
int runVisibleAttachMode(const std::vector<std::string>& arguments);

}  // namespace termlink
