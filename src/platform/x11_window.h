#pragma once

// Finding, tagging, checking and closing the top-level X11 window of a
// program the system started (a terminal emulator). A window is taken as a
// process's only when the window manager's _NET_WM_PID and the X server's
// own client record (XRes) both name the process, and the process still has
// the start time it had at launch. Stateless; the caller owns the Xlib
// display and must not use it from two threads at once. Nothing throws or
// logs: failures are false, empty text or window 0.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

struct _XDisplay;
struct xcb_connection_t;

namespace platform {

xcb_connection_t* getXcbConnection(_XDisplay* display);

// XRes (1.2 or later) reports `pid` as the process behind the window's client.
bool windowBelongsToProcess(_XDisplay* display, std::uint32_t window, std::uint32_t pid);

// An 8-bit property of at most 4096 bytes as text; empty otherwise.
std::string readWindowTextProperty(_XDisplay* display, std::uint32_t window, const std::string& atomName);

// The title is the marker, or the marker followed by " - " or " \u2014 ".
bool titleMatchesMarker(std::string_view title, std::string_view marker);

// The one window of the process (pid + start time) whose WM_WINDOW_ROLE is
// the marker or whose title matches it; 0 when none or several match.
std::uint32_t findProcessWindowByMarker(_XDisplay* display, std::uint32_t pid, std::uint64_t startTime,
                                        const std::string& marker, uid_t uid);

// The window still belongs to the process and carries `expectedValue` in
// the property `atomName` (empty matches absent or empty).
bool verifyProcessWindow(_XDisplay* display, std::uint32_t window, std::uint32_t pid, std::uint64_t startTime,
                         const std::string& atomName, uid_t uid, const std::string& expectedValue);

bool setWindowUtf8Property(_XDisplay* display, std::uint32_t window, const char* atomName,
                           const std::string& value);

// An EWMH client message (_NET_ACTIVE_WINDOW, _NET_CLOSE_WINDOW, ...) to the root window.
bool sendWindowManagerMessage(_XDisplay* display, std::uint32_t window, const std::string& atomName);

}  // namespace platform
