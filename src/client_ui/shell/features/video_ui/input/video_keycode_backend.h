#pragma once

// Turns X11 key codes into the Windows virtual-key codes a session sends
// (20 Caps Lock, 32 Space, 91 and 92 the Windows keys, 144 Num Lock, 145
// Scroll Lock), through the keyboard's XKB key names, so that a key keeps
// its place whatever the local layout; and reads the local lock keys'
// state so that a lock key goes out with the state it produced.
//
// Threading: GUI thread only; the display is the caller's and outlives the
// backend.

#include <cstddef>
#include <cstdint>

typedef struct _XDisplay Display;
struct _XkbDesc;

namespace client_ui::video_ui::input {

class VideoKeycodeBackend {
public:
    explicit VideoKeycodeBackend(Display* display);
    ~VideoKeycodeBackend();
    VideoKeycodeBackend(const VideoKeycodeBackend&) = delete;
    VideoKeycodeBackend& operator=(const VideoKeycodeBackend&) = delete;

    // A translation device exists and a keyboard description is loaded.
    bool isUsable() const;
    // Reloads the keyboard description (after a layout change).
    bool refreshKeymap();
    // 1..255, or 0 when the key is unknown.
    int virtualKeyForKeycode(unsigned keycode) const;
    // 0x101 when a key giving the code is down, 0x100 when none is, below
    // 0x100 when that cannot be told.
    uint16_t keyDownState(int virtualKey) const;
    // For 20, 144 and 145: 0x100 plus 1 when the lock is on; 0 when unknown
    // and for every other code.
    uint16_t lockKeyState(int virtualKey);

private:
    unsigned lockModifierBits(int virtualKey) const;

    Display* display_ = nullptr;
    _XkbDesc* keyboard_ = nullptr;
    int32_t device_ = -1;
    bool keymapValid_ = false;
};

// The key name of the translation tables for a four-character XKB key name
// (trailing NUL or blanks do not count); null when the key has none.
const char* keyNameForXkbName(size_t length, const char* name);

}  // namespace client_ui::video_ui::input
