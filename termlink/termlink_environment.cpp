/*
 * Builds the tmux environment through one chain of setenv and unsetenv calls on the whole process,
 * so startTmuxClient calls it only in the forked child.
 */
#include "termlink_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include "shared/terminal/terminal_names.h"

namespace termlink {

bool prepareMuxEnvironment(bool inSession) {
    namespace names = host::business::terminal;
    bool ok = true;
    if (inSession) {
        ok = ::setenv("ORVO_IN_MUX", "1", 1) == 0 && ::setenv("TERM", "xterm-256color", 1) == 0;
    }
    const std::string runtimeFolder = names::muxTmpDirectory();
    // The folder must pass as private before TMUX_TMPDIR names it. The first failure skips the
    // rest, so false can leave a half-changed environment.
    ok = ok && names::isPrivateRuntimeFolder(runtimeFolder, static_cast<unsigned>(::geteuid())) &&
         ::setenv("TMUX_TMPDIR", runtimeFolder.c_str(), 1) == 0 &&
         ::setenv("TERMINFO", names::kMuxTerminfoDirectory, 1) == 0 &&
         ::setenv("TERMINFO_DIRS", names::kMuxTerminfoDirs, 1) == 0 && ::unsetenv("TMUX") == 0;
    if (inSession) {
        ok = ok && ::unsetenv("TMUX_PANE") == 0;
    }
    return ok;
}

}  // namespace termlink
