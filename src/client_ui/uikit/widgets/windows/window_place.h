#pragma once

// Shows a top-level window at a place the program chose (a notification, an
// overlay in a corner of the screen) and makes sure Qt knows it is there.
//
// Qt learns where a window went from the ConfigureNotify of its first move,
// and reads the place anew from the X server when it handles that event.
// When the window manager has already taken the window into its frame but
// not yet moved the frame into place at that moment, Qt reads the frame's
// position, and when the frame then moves no event tells Qt: the window
// shows in its place while Qt believes it elsewhere, and everything Qt
// works out from the window's position (mapFromGlobal of the cursor, a
// slide that starts at pos()) is off by the difference. showAt moves and
// shows the window and, once the window is first exposed, moves it to its
// place again when Qt believes it elsewhere. A move the program makes in
// between becomes the place. GUI thread only.

class QPoint;
class QWidget;

namespace ui_kit {

void showAt(QWidget* window, const QPoint& topLeft);

}  // namespace ui_kit
