#pragma once

// The lock window's first frame. An X11 window is shown by the server the
// moment it is mapped, with its background, and the toolkit paints it only
// after the server's first expose comes back: in between the desktop (or
// the window that was hidden to make room) shows through. Giving the window
// a picture of itself as its server-side background before it is mapped
// makes that first frame the finished, themed window.
//
// Threading: GUI thread only. Does nothing off X11 or before the widget
// has a native window.

class QWidget;

namespace client_ui::safe_lock {

// Renders `window` and makes the picture its X window's background; call it
// right before the window is mapped (from showEvent).
void setPaintedWindowBackground(QWidget* window);
// Back to no background, once the toolkit paints the window itself, so that
// a later expose does not show an out-of-date picture first.
void clearPaintedWindowBackground(QWidget* window);

}  // namespace client_ui::safe_lock
