#pragma once

// Whether this process has a graphical session to show windows on.
// Reads the environment; any thread.

namespace client_app {

enum class GraphicalSessionCheck { kAvailable = 0, kPlatformOverride = 1, kUnavailable = 2 };

// A non-empty DISPLAY or WAYLAND_DISPLAY; else QT_QPA_PLATFORM exactly
// "minimal" or "offscreen"; else none.
GraphicalSessionCheck checkGraphicalSession();

}  // namespace client_app
