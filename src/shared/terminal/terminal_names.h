#pragma once

// The names under which orvo_server, termlink and orvo-cli meet for remote
// and local terminals: the per-user multiplexer control endpoint, the tmux
// socket of a terminal with the leading arguments of every tmux command,
// and the normalisation of a session's display name. Every program carries
// the same rules, so they live here once.
//
// Pure functions (the endpoint name also reads the effective uid); callable
// from any thread.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host::business::terminal {

inline constexpr std::string_view kTerminalNamePrefix = "orvo-terminal-";

// The variable in which the client hands orvo-cli the token of a local
// terminal window it launched: a process's environment is readable by its
// own user only, its command line by every user (ps).
inline constexpr const char* kLocalHostTokenVariable = "ORVO_LOCAL_HOST_TOKEN";

// Where tmux of the installation finds its terminal descriptions; every
// tmux command and client of a terminal gets these as TERMINFO and
// TERMINFO_DIRS (the system folders stay behind the installation's).
inline constexpr const char* kMuxTerminfoDirectory = "/opt/orvo/share/terminfo";
inline constexpr const char* kMuxTerminfoDirs =
    "/opt/orvo/share/terminfo:/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
// The folder that tmux of a terminal gets as TMUX_TMPDIR, where its server
// keeps the socket (in "tmux-<uid>" below it): the user's runtime folder
// "/run/user/<uid>", which only that user can write, so no other user can
// take tmux's folder first and deny the user's terminals.
std::string muxTmpDirectoryFor(unsigned uid);
// The same for the effective uid.
std::string muxTmpDirectory();
// True when `folder` is a directory (not a link) owned by `uid` that neither
// group nor others may write, inside a root-owned folder only root may
// write: nobody else can then create or swap the tmux folder inside it.
// Checked before a tmux is started with the folder as TMUX_TMPDIR.
bool isPrivateRuntimeFolder(const std::string& folder, unsigned uid);

// "orvo-terminal-<euid>-<sessionId>"; empty unless the session id is 1 to
// 64 ASCII letters and digits.
std::string muxControlEndpointName(std::string_view sessionId);
// The same for a given uid (what the function above uses with geteuid()).
std::string muxControlEndpointNameFor(unsigned uid, std::string_view sessionId);

// "orvo-terminal-" followed by the multiplexer session name, unchecked.
std::string tmuxSocketName(std::string_view muxSessionName);

// "-L", socket name, "-f", configuration path.
std::vector<std::string> tmuxBaseArguments(std::string_view configPath, std::string_view muxSessionName);

enum class DisplayNameError {
    Empty = 0,
    InvalidUtf8 = 1,
    ForbiddenCharacter = 2,
    TooLong = 3,
};

inline constexpr std::size_t kMaxDisplayNameCodePoints = 40;

using DisplayNameResult = std::variant<std::string, DisplayNameError>;

// Refuses control and invisible format characters anywhere, trims Unicode
// white space at both ends, and allows at most 40 code points.
DisplayNameResult normalizeSessionDisplayName(std::string_view bytes);

}  // namespace host::business::terminal
