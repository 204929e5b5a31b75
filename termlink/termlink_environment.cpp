#include "termlink_environment.h"

#include <stdlib.h>

#include <string>

namespace termlink {

bool prepareMuxEnvironment(bool inSession) {
    const std::string terminfoDirs = std::string(kTerminfoDirectory) + ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
    bool ok = true;
    if (inSession) {
        ok = ::setenv("ORVO_IN_MUX", "1", 1) == 0 && ::setenv("TERM", "xterm-256color", 1) == 0;
    }
    ok = ok && ::setenv("TMUX_TMPDIR", "/tmp", 1) == 0 && ::setenv("TERMINFO", kTerminfoDirectory, 1) == 0 &&
         ::setenv("TERMINFO_DIRS", terminfoDirs.c_str(), 1) == 0 && ::unsetenv("TMUX") == 0;
    if (inSession) {
        ok = ok && ::unsetenv("TMUX_PANE") == 0;
    }
    return ok;
}

}  // namespace termlink
