#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "client_core/video/model/submodel/video_input_model.h"

namespace client_core::video {

uint32_t readLocalLockKeyState(int32_t key) {
    KeySym keysym = 0;
    switch (key) {
        case kScrollLockKey:
            keysym = XK_Scroll_Lock;
            break;
        case kNumLockKey:
            keysym = XK_Num_Lock;
            break;
        case kCapsLockKey:
            keysym = XK_Caps_Lock;
            break;
        default:
            return 0;
    }
    // A connection of its own: the toolkit's connection is not ours to use
    // from here.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    uint32_t result = 0;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
        const unsigned int mask = XkbKeysymToModifiers(display, keysym);
        if (mask != 0) result = kLockStateKnown | ((mask & state.locked_mods) ? kLockStateOn : 0);
    }
    XCloseDisplay(display);
    return result;
}

}  // namespace client_core::video
