#include "platform/trapped_x11_display.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

std::mutex& trapMutex() {
    static std::mutex instance;
    return instance;
}

// A multiset: a display closed on one thread may come back at the same
// address from another's open before the first is taken out.
std::multiset<Display*>& trappedDisplays() {
    static std::multiset<Display*> instance;
    return instance;
}

XErrorHandler& previousErrorHandler() {
    static XErrorHandler instance = nullptr;
    return instance;
}

XIOErrorHandler& previousIoErrorHandler() {
    static XIOErrorHandler instance = nullptr;
    return instance;
}

// Xlib calls both without holding the display's lock or its global one.
int handleError(Display* display, XErrorEvent* event) {
    XErrorHandler chained = nullptr;
    {
        std::lock_guard lock(trapMutex());
        if (trappedDisplays().contains(display)) return 0;
        chained = previousErrorHandler();
    }
    return chained ? chained(display, event) : 0;
}

// Returning lets Xlib go on to the display's exit handler.
int handleIoError(Display* display) {
    XIOErrorHandler chained = nullptr;
    {
        std::lock_guard lock(trapMutex());
        if (trappedDisplays().contains(display)) return 0;
        chained = previousIoErrorHandler();
    }
    return chained ? chained(display) : 0;
}

// In place of the default, which ends the process: Xlib then marks the
// connection dead and fails what comes after.
void keepTheProcess(Display*, void*) {}

void installHandlersOnce() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Held across the swap so that an error meanwhile waits for the
        // handler it is to be passed on to.
        std::lock_guard lock(trapMutex());
        previousErrorHandler() = XSetErrorHandler(handleError);
        previousIoErrorHandler() = XSetIOErrorHandler(handleIoError);
    });
}

}  // namespace

TrappedX11Display::TrappedX11Display(const char* name) {
    installHandlersOnce();
    Display* display = XOpenDisplay(name);
    if (!display) return;
    {
        std::lock_guard lock(trapMutex());
        trappedDisplays().insert(display);
    }
    XSetIOErrorExitHandler(display, keepTheProcess, nullptr);
    display_ = display;
}

TrappedX11Display::~TrappedX11Display() { reset(); }

TrappedX11Display::TrappedX11Display(TrappedX11Display&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)) {}

TrappedX11Display& TrappedX11Display::operator=(TrappedX11Display&& other) noexcept {
    if (this != &other) {
        reset();
        display_ = std::exchange(other.display_, nullptr);
    }
    return *this;
}

bool TrappedX11Display::broken() const {
    return display_ && xcb_connection_has_error(XGetXCBConnection(display_)) != 0;
}

void TrappedX11Display::reset() {
    Display* display = std::exchange(display_, nullptr);
    if (!display) return;
    XCloseDisplay(display);
    std::lock_guard lock(trapMutex());
    const auto it = trappedDisplays().find(display);
    if (it != trappedDisplays().end()) trappedDisplays().erase(it);
}

}  // namespace platform
