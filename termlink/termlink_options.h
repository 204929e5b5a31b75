#pragma once

// The command line of termlink: which mode it selects, and the options of
// the bridge mode with their defaults.

#include <optional>
#include <string>
#include <vector>

namespace termlink {

inline constexpr const char* kVisibleAttachOption = "--visible-attach";
inline constexpr const char* kDefaultMuxExecutable = "/opt/orvo/libexec/tmux";

// True when "--visible-attach" stands as an option of its own. The same
// word given as the value of another option (a session named
// "--visible-attach", say) is that option's value and selects nothing.
bool selectsVisibleAttachMode(const std::vector<std::string>& arguments);

// The first word in an option's place that neither mode takes, if any.
std::optional<std::string> firstUnknownOption(const std::vector<std::string>& arguments);

struct BridgeOptions {
    std::string shell;
    int cols = 0;
    int rows = 0;
    int stdinHandle = 0;
    int stdoutHandle = 1;
    int ctlHandle = -1;
    std::string muxSession;
    std::string muxConfig;
    std::string muxExecutable = kDefaultMuxExecutable;
    std::string displayName;
    bool attachExisting = false;
};

// Reads and checks the bridge options (arguments without the program
// name); none for an unusable command line, which ends the bridge with 1.
std::optional<BridgeOptions> parseBridgeOptions(const std::vector<std::string>& arguments);

// An optional "-" and one or more decimal digits within the signed 32-bit
// range, nothing after them.
std::optional<int> parseDecimal(const std::string& text);

}  // namespace termlink
