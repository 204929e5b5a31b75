#pragma once

// The command line of orvo-cli: pre-parse rules on the raw arguments, the
// command tree parsed with CLI11, and post-parse rules that pick one
// command kind and check what the tree cannot express. A usage error, help
// or version is a finished result that the frame only prints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_command_handlers.h"

namespace cli {

enum class CommandKind {
    none,
    version,
    status,
    userInfo,
    userWallet,
    deviceList,
    deviceInfo,
    deviceConnect,
    deviceDisconnect,
    deviceStatus,
    assist,
    echo,
    term,
    lterm,
};

struct TerminalOptions {
    int subcommand = 0;  // 1 new, 2 attach, 3 ls, 4 has, 5 rename, 6 kill
    std::string deviceId;
    std::string shell = "powershell";
    bool listRequested = false;
    bool hasRequested = false;
    std::string sessionName;
    std::string newSessionName;
    bool isNewSession = false;
    bool shellGiven = false;
    bool jsonOutput = false;
    std::optional<std::uint32_t> localSessionId;
    std::string localHostToken;
    std::string localHostKind;
    std::string localWindowName;
    std::string localSessionName;
};

enum class LocalTerminalSubcommand { New = 0, Attach = 1, Has = 2, Kill = 3, Rename = 4, List = 5 };

struct LocalTerminalOptions {
    LocalTerminalSubcommand subcommand = LocalTerminalSubcommand::List;
    std::string name;
    std::string newName;
    std::optional<std::string> shell;
    bool json = false;
};

struct ParsedCommand {
    CommandKind kind = CommandKind::none;
    int exitCode = 0;
    std::string output;
    bool outputToStderr = false;
    std::string deviceId;
    std::string echoMessage;
    bool versionJson = false;
    bool statusJson = false;
    bool userJson = false;
    bool deviceJson = false;
    bool echoJson = false;
    AssistOptions assist;
    TerminalOptions term;
    LocalTerminalOptions localTerm;
};

ParsedCommand parseCommandLine(const std::vector<std::string>& arguments, const std::string& version);

// Begins with "-s" or "-t", or is "--session-name", "--target" or one of
// them followed by "=".
bool isSessionOrTargetArgument(const std::string& argument);

}  // namespace cli
