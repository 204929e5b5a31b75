#pragma once

// Xlib hands every protocol error to one process-wide handler, and its
// default handler ends the process. While a trap lives, errors on its
// display connection are dropped instead: the failed request's reply
// function returns nothing (a null record, a zero status), which the caller
// treats like any other missing answer. Errors on every other connection go
// on to the handler that was installed before the first trap.
//
// An output can vanish between two requests (a dock's outputs come and go
// with it), so a request naming it fails on the X server's side; that must
// not take the server down.
//
// Threading: any thread; traps of different threads do not interfere. The
// trap must end before its display is closed.

// Xlib's own declaration, without the macros of its header.
typedef struct _XDisplay Display;

namespace platform {

class ScopedX11ErrorTrap {
public:
    explicit ScopedX11ErrorTrap(Display* display);
    ~ScopedX11ErrorTrap();
    ScopedX11ErrorTrap(const ScopedX11ErrorTrap&) = delete;
    ScopedX11ErrorTrap& operator=(const ScopedX11ErrorTrap&) = delete;

private:
    Display* display_;
};

}  // namespace platform
