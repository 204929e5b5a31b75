// termlink: the terminal bridge that orvo_server starts for every remote
// terminal, and the client a visible terminal window runs.
#include <iostream>
#include <string>
#include <vector>

#include "bridge_mode.h"
#include "termlink_options.h"
#include "utils/system/program_options.h"
#include "visible_attach_mode.h"

namespace {

constexpr utils::ProgramHelp kHelp{
    "termlink",
    "--shell bash|zsh --cols N --rows N --stdin-handle FD --stdout-handle FD --ctl-handle FD\n"
    "                --orvo-mux-session NAME --orvo-mux-config PATH [--orvo-mux-executable PATH]\n"
    "                [--display-name NAME] [--orvo-mux-attach-existing]\n"
    "       termlink --visible-attach --ipc-server NAME --window-marker TEXT --candidate-type linux-terminal\n"
    "                --session-id ID --orvo-mux-session NAME --orvo-mux-config PATH --orvo-mux-executable PATH",
    "The terminal bridge of orvo. orvo_server starts it for each remote terminal: it runs\n"
    "a terminal-multiplexer session on a pseudo-terminal and bridges it to the server over\n"
    "the descriptors it is handed. With --visible-attach it is the client that a visible\n"
    "terminal window on the desktop runs."};

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::passedOn, termlink::kBridgeUsage)) {
        return *answered;
    }
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The visible mode refuses any word it does not take with its own code,
    // and writes nothing into the window it runs in.
    if (termlink::selectsVisibleAttachMode(arguments)) {
        return termlink::runVisibleAttachMode(arguments);
    }
    if (auto unknown = termlink::firstUnknownOption(arguments)) {
        utils::printUnrecognizedOption(std::cerr, "termlink", *unknown);
        return termlink::kBridgeUsage;
    }
    return termlink::runBridgeMode(arguments);
}
