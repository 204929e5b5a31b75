#pragma once

// How a session reaches the client's boss key (hide or show every window
// at once), which the shell owns: the shell installs the toggle, and the
// render surface runs it for a boss key pressed inside a session.
//
// Threading: GUI thread only.

#include <functional>

namespace client_ui::video_ui {

void setBossKeyToggle(std::function<void()> toggle);
// False when no toggle is installed.
bool toggleBossKey();

}  // namespace client_ui::video_ui
