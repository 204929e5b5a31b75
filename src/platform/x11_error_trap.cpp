#include "platform/x11_error_trap.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace platform {
namespace {

std::mutex& trapMutex() {
    static std::mutex instance;
    return instance;
}

std::multiset<Display*>& trappedDisplays() {
    static std::multiset<Display*> instance;
    return instance;
}

XErrorHandler& previousHandler() {
    static XErrorHandler instance = nullptr;
    return instance;
}

// Xlib calls this without holding the display's lock or its global one.
int handleError(Display* display, XErrorEvent* event) {
    XErrorHandler chained = nullptr;
    {
        std::lock_guard lock(trapMutex());
        if (trappedDisplays().contains(display)) return 0;
        chained = previousHandler();
    }
    return chained ? chained(display, event) : 0;
}

}  // namespace

ScopedX11ErrorTrap::ScopedX11ErrorTrap(Display* display) : display_(display) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Held across the swap so that an error meanwhile waits for the
        // handler it is to be passed on to.
        std::lock_guard lock(trapMutex());
        previousHandler() = XSetErrorHandler(handleError);
    });
    std::lock_guard lock(trapMutex());
    trappedDisplays().insert(display_);
}

ScopedX11ErrorTrap::~ScopedX11ErrorTrap() {
    std::lock_guard lock(trapMutex());
    const auto it = trappedDisplays().find(display_);
    if (it != trappedDisplays().end()) trappedDisplays().erase(it);
}

}  // namespace platform
