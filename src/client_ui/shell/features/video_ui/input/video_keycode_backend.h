#pragma once

// Turns X11 key codes into the Windows virtual-key codes a session sends
// (20 Caps Lock, 32 Space, 91 and 92 the Windows keys, 144 Num Lock, 145
// Scroll Lock), through the keyboard's XKB key names, so that a key keeps
// its place whatever the local layout; and follows the local lock keys so
// that a lock key goes out with the lock state that its own press or
// release produced, not the one the keyboard has by the time Qt hands the
// event on.
//
// On the application's own display the backend watches the application's
// raw X events: an XKB keyboard or map change marks the keyboard
// description stale and reloads it from a zero-delay timer (a layout
// changed while the session window holds the focus applies at once), and
// every lock-key press or release is recorded with the XKB state change
// that follows it.
//
// Threading: GUI thread only (the event filter runs in the application's
// event dispatch, the reload from a timer); the display is the caller's and
// outlives the backend.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <deque>

class QKeyEvent;
class QWidget;
typedef struct _XDisplay Display;
struct _XkbDesc;

namespace client_ui::video_ui::input {

// One X key press or release of a lock key, and the lock state around it.
struct LockKeyRecord {
    uint32_t time = 0;  // X server time of the key event
    uint32_t keycode = 0;
    uint64_t window = 0;     // the event's window
    uint32_t eventType = 0;  // 2 press, 3 release
    uint32_t virtualKey = 0;
    uint32_t modifierBits = 0;  // the modifiers bound to the lock key
    uint32_t deviceSpec = 0;    // the keyboard description's device
    // 0x100 plus 1 when the lock was on; 0 when unknown. stateAfter stays 0
    // until the XKB state notification of this event arrives.
    uint16_t stateBefore = 0;
    uint16_t stateAfter = 0;
};

class VideoKeycodeBackend : public QObject, public QAbstractNativeEventFilter {
public:
    explicit VideoKeycodeBackend(Display* display);
    ~VideoKeycodeBackend() override;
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
    // For 20, 144 and 145: 0x100 plus 1 when the lock is on now; 0 when
    // unknown and for every other code.
    uint16_t lockKeyState(int virtualKey);
    // The lock state that the X event behind `event` (a key event delivered
    // to `widget` or one of its ancestors) produced: 0x100 plus 1 when the
    // lock was on after it; 0 when no such lock-key event was recorded.
    // Drops that record and every older one.
    uint16_t takeLockKeyTransition(int virtualKey, const QKeyEvent& event, const QWidget* widget);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    static constexpr size_t kMaxLockKeyRecords = 256;

    unsigned lockModifierBits(int virtualKey) const;
    bool isStale(uint32_t sequence) const;
    void onKeyEvent(const void* keyEvent, uint32_t eventType);
    void recordLockKey(const void* keyEvent, uint32_t eventType);
    void onXkbEvent(const void* xkbEvent);
    void onXkbStateNotify(const void* stateNotify);
    void invalidateKeymap();

    Display* display_ = nullptr;
    _XkbDesc* keyboard_ = nullptr;
    int32_t device_ = -1;
    int xkbEventBase_ = 0;
    unsigned long keymapSerial_ = 0;
    bool filterInstalled_ = false;
    bool keymapValid_ = false;
    bool refreshScheduled_ = false;
    bool lockRecordPending_ = false;
    unsigned lockedModifiers_ = 0;
    bool lockStateKnown_ = false;
    std::deque<LockKeyRecord> lockKeyRecords_;
};

// The key name of the translation tables for a four-character XKB key name
// (trailing NUL or blanks do not count); null when the key has none.
const char* keyNameForXkbName(size_t length, const char* name);

}  // namespace client_ui::video_ui::input
