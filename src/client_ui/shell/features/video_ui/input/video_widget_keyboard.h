#pragma once

// What the render surface's key path looks up: the shortcut texts that
// stay on this machine when the user gives its own system shortcuts
// priority, and the ids under which the presenter decides the function
// shortcuts. The lookups themselves (and the key path's VideoWidget
// members) live in video_widget_keyboard.cpp.
//
// Threading: the tables are built once; GUI thread only.

#include <QString>

namespace client_ui::video_ui::input {

// Any "Meta+" combination and the desktop's switching and task keys
// ("Alt+Tab", "Ctrl+Shift+Esc", "PrintScreen", ...).
bool isLocalSystemShortcutText(const QString& text);

// The presenter's id of a stored shortcut function name ("toggle_fullscreen"
// is 4); 0 for a name without one.
int shortcutFunctionId(const QString& name);

// Ids of the viewing mode's fixed zoom shortcuts Ctrl+-, Ctrl+= and Ctrl+0.
constexpr int kViewZoomOutShortcut = 18;
constexpr int kViewZoomInShortcut = 19;
constexpr int kViewZoomResetShortcut = 20;

}  // namespace client_ui::video_ui::input
