// termlink: the terminal bridge that orvo_server starts for every remote
// terminal, and the client a visible terminal window runs.
#include <string>
#include <vector>

#include "bridge_mode.h"
#include "termlink_options.h"
#include "visible_attach_mode.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (termlink::selectsVisibleAttachMode(arguments)) {
        return termlink::runVisibleAttachMode(arguments);
    }
    return termlink::runBridgeMode(arguments);
}
