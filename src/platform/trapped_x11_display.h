#pragma once

// Xlib hands every protocol error to one process-wide handler and every
// broken connection to another, and the defaults of both end the process.
// A TrappedX11Display is a display connection exempt from both for its
// whole life, its closing included (closing reads the errors still on the
// way):
// - a failed request's error is dropped: its reply function returns nothing
//   (a null record, a zero status), which the caller treats like any other
//   missing answer; a request without a reply fails unseen;
// - when the X server goes away, the request in flight and every later one
//   fail, and `broken()` turns true.
// Errors on every other connection go on to the handlers that were
// installed before the first trapped display.
//
// A window of another client can go between two requests, an output with
// its dock, and a session's X server ends with the session; none of that
// may take the server down. A caller that wants to hear of a break at once
// may set the display's own I/O exit handler (XSetIOErrorExitHandler) after
// opening.
//
// Threading: a connection is used by one thread at a time, as Xlib wants;
// connections of different threads do not interfere.

// Xlib's own declaration, without the macros of its header.
typedef struct _XDisplay Display;

namespace platform {

class TrappedX11Display {
public:
    TrappedX11Display() = default;
    // Opens `name` (null: the DISPLAY environment); empty when that fails.
    explicit TrappedX11Display(const char* name);
    ~TrappedX11Display();
    TrappedX11Display(TrappedX11Display&& other) noexcept;
    TrappedX11Display& operator=(TrappedX11Display&& other) noexcept;
    TrappedX11Display(const TrappedX11Display&) = delete;
    TrappedX11Display& operator=(const TrappedX11Display&) = delete;

    Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }
    // Whether the connection to the X server is gone.
    bool broken() const;
    // Closes the connection; empty afterwards.
    void reset();

private:
    Display* display_ = nullptr;
};

}  // namespace platform
