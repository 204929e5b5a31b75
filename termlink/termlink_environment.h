#pragma once

// The environment that tmux and the shells of a terminal get from termlink:
// the installation's terminfo and tmux folders, no trace of an enclosing
// tmux, and inside the session ORVO_IN_MUX=1 with TERM=xterm-256color.

namespace termlink {

// Sets the variables of a terminal's tmux commands. With `inSession` (the
// bridge) also ORVO_IN_MUX and TERM, and removes TMUX_PANE; the visible
// attach client only drops TMUX. False when a variable cannot be set or the
// user's runtime folder, tmux's TMUX_TMPDIR, is not private to the user.
bool prepareMuxEnvironment(bool inSession);

}  // namespace termlink
