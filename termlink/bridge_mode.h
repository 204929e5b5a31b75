#pragma once

// Bridge mode of termlink: ensures the terminal's tmux session, runs a tmux
// client on a new pseudo-terminal and relays bytes between it and the three
// socket pairs inherited from orvo_server (input, output, control). One
// thread; every channel is non-blocking and served from one poll loop. The
// tmux server outlives the bridge so that a later bridge can attach again.

#include <string>
#include <vector>

namespace termlink {

// Exit codes of bridge mode.
inline constexpr int kBridgeOk = 0;
inline constexpr int kBridgeUsage = 1;
inline constexpr int kBridgeIoFailure = 2;
inline constexpr int kBridgeStartFailure = 5;

// `arguments` excludes the program name. Returns the process exit code.
int runBridgeMode(const std::vector<std::string>& arguments);

}  // namespace termlink
