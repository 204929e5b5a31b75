#pragma once

// The terminal commands of orvo-cli: "term" (remote terminals through the
// running GUI client) and "lterm" (this machine's terminal sessions through
// orvo_server's multiplexer control endpoint). Both return the process exit
// status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_command_line.h"
#include "shared/terminal/mux_control.h"

namespace cli {

int runTerminalCommand(std::string deviceId, const TerminalOptions& options);
int runLocalTerminalCommand(const LocalTerminalOptions& options);

// True when LC_ALL, else LC_MESSAGES, else LANG (the first that is set and
// not empty) starts with "zh". Chosen once per process.
bool useChineseTexts();

// Multiplexer control client: 0 exchanged, 102 endpoint unreachable, 105
// the exchange failed after connecting.
int sendMuxControlRequest(const shared::terminal::mux_control::Request& request,
                          shared::terminal::mux_control::Response& response);
std::string localMuxControlEndpointName();

int exitCodeForMuxStatus(std::uint32_t code);
std::optional<std::vector<std::string>> formatLocalSessionLines(const shared::terminal::mux_control::Response& response);
int attachMuxSession(const std::string& muxExecutable, const std::string& muxConfig, const std::string& muxSession);

}  // namespace cli
