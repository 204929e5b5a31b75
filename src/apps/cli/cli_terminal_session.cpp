#include "cli_output.h"
#include "cli_terminal_commands.h"

namespace cli {

// Remote terminals travel through the GUI client's terminal relay, which
// this build does not carry yet: the command says so instead of hanging.
int runTerminalCommand(std::string /*deviceId*/, const TerminalOptions& options) {
    printError(options.jsonOutput, 105, "Remote terminals are not available in this build");
    return 105;
}

}  // namespace cli
