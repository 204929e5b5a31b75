// The key-code backend on a real X server: XKB key names to Windows codes,
// and the lock state read back after the server's own Caps Lock toggles.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>
#include <QX11Info>
#include <cstdlib>

#include <xcb/xcb.h>

namespace {
// Caps Lock's key event as Qt hands it on (before X11, whose X.h names its
// event types KeyPress and KeyRelease too).
QKeyEvent capsLockEvent(bool release, unsigned keycode, unsigned long time, bool autoRepeat = false) {
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier, keycode, 0, 0,
                    QString(), autoRepeat);
    event.setTimestamp(time);
    return event;
}
}  // namespace

#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/windows_virtual_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBproto.h>
#include <X11/keysym.h>

#include <cctype>

namespace client_ui::video_ui::input {
namespace {

class KeycodeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        display_ = QX11Info::display();
        ASSERT_TRUE(display_);
        backend_ = std::make_unique<VideoKeycodeBackend>(display_);
        ASSERT_TRUE(backend_->isUsable());
    }
    int codeOf(KeySym sym) const { return backend_->virtualKeyForKeycode(XKeysymToKeycode(display_, sym)); }

    Display* display_ = nullptr;
    std::unique_ptr<VideoKeycodeBackend> backend_;
};

TEST_F(KeycodeBackendTest, KeysMapByTheirPlaceOnTheKeyboard) {
    struct Case {
        KeySym sym;
        int code;
    };
    for (const Case& c : {Case{XK_a, 65}, Case{XK_z, 90}, Case{XK_1, 49}, Case{XK_Return, 13}, Case{XK_space, 32},
                          Case{XK_Caps_Lock, 20}, Case{XK_Num_Lock, 144}, Case{XK_Escape, 27}, Case{XK_Up, 38},
                          Case{XK_F5, 116}, Case{XK_Shift_L, 160}, Case{XK_Super_L, 91}, Case{XK_KP_0, 96}}) {
        EXPECT_EQ(codeOf(c.sym), c.code) << XKeysymToString(c.sym);
    }
    EXPECT_EQ(backend_->virtualKeyForKeycode(0), 0) << "below the keyboard's first key code";
    EXPECT_EQ(backend_->virtualKeyForKeycode(300), 0) << "above its last";
}

// Every key of the server's keyboard (evdev, US) against what Windows calls
// it: letters and digits by the character they type, the others by the key
// the Windows constant names; a key without a row sends nothing.
TEST_F(KeycodeBackendTest, EveryKeyMeansItsWindowsKey) {
    const std::map<std::string, long> vk = orvo_test::windowsVirtualKeyConstants();
    if (vk.empty()) GTEST_SKIP() << orvo_test::kWinUserHeader << " absent (mingw-w64-common)";
    std::map<std::string, std::string> expected = orvo_test::windowsKeyOfXkbName();
    expected["KPEN"] = "RETURN";
    expected["KPEQ"] = "CLEAR";
    expected.erase("LSGT");  // the key table has no row for the ISO key
    // evdev names the menu key COMP and MENU only as an alias: no key carries the table's MENU row.
    ASSERT_EQ(expected.erase("MENU"), 1u);

    XkbDescPtr keyboard =
        XkbGetKeyboard(display_, XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
    ASSERT_TRUE(keyboard && keyboard->names);
    std::size_t named = 0;
    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
        const std::string name(keyboard->names->keys[keycode].name, strnlen(keyboard->names->keys[keycode].name, 4));
        const KeySym typed = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
        long wanted = 0;
        if ((typed >= XK_a && typed <= XK_z) || (typed >= XK_0 && typed <= XK_9)) {
            wanted = std::toupper(static_cast<int>(typed));
        } else if (const auto it = expected.find(name); it != expected.end()) {
            ASSERT_TRUE(vk.count(it->second)) << "VK_" << it->second;
            wanted = vk.at(it->second);
            ++named;
        }
        EXPECT_EQ(backend_->virtualKeyForKeycode(static_cast<unsigned>(keycode)), wanted) << keycode << " " << name;
    }
    XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    EXPECT_EQ(named, expected.size()) << "every named key is on the keyboard";
}

TEST(KeyNames, XkbNamesMatchByTheirOwnLength) {
    EXPECT_STREQ(keyNameForXkbName(2, "UP"), "DPAD_UP");
    EXPECT_STREQ(keyNameForXkbName(4, "KPEN"), "ENTER");
    EXPECT_STREQ(keyNameForXkbName(3, "KP7"), "NUMPAD_7");
    EXPECT_STREQ(keyNameForXkbName(4, "MENU"), "APPLICATIONS") << "the context-menu key, not Alt";
    EXPECT_EQ(keyNameForXkbName(1, "U"), nullptr) << "a prefix of a name is no match";
    EXPECT_EQ(keyNameForXkbName(4, "LWIN"), nullptr) << "the Windows keys are not in the table";
    EXPECT_EQ(keyNameForXkbName(4, nullptr), nullptr);
}

TEST_F(KeycodeBackendTest, LockStateFollowsTheServer) {
    const uint16_t before = backend_->lockKeyState(20);
    ASSERT_TRUE(before & 0x100) << "the state is known";
    ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return backend_->lockKeyState(20) != before; }));
    EXPECT_EQ(backend_->lockKeyState(20), before ^ 1);
    ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return backend_->lockKeyState(20) == before; }));
    EXPECT_EQ(backend_->lockKeyState(65), 0) << "not a lock key";
    EXPECT_EQ(backend_->keyDownState(65), 0x100) << "A is on the keyboard and up";
}

TEST_F(KeycodeBackendTest, KeyDownStateAnswersForCodesOneTo255) {
    struct Case {
        int virtualKey;
        uint16_t state;
    };
    // 7 and 255 are codes no key produces.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{7, 1}, Case{255, 1}, Case{256, 0}, Case{-1, 0}}) {
        EXPECT_EQ(backend_->keyDownState(c.virtualKey), c.state) << c.virtualKey;
    }
    ASSERT_EQ(std::system("xdotool keydown a"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->keyDownState(65) == 0x101; }));
    ASSERT_EQ(std::system("xdotool keyup a"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->keyDownState(65) == 0x100; }));
}

// A keymap loaded while the backend runs (setxkbmap, the session window
// holding the focus all along) is the one keys map through from then on.
// The base rules bring xfree86's key codes in place of evdev's: Left moves
// from 113 to 100, and 113 becomes the right Alt.
TEST_F(KeycodeBackendTest, AKeymapLoadedMeanwhileTakesHoldUnasked) {
    ASSERT_EQ(backend_->virtualKeyForKeycode(113), 37);
    ASSERT_EQ(backend_->virtualKeyForKeycode(100), 0) << "evdev's Henkan, not in the table";
    ASSERT_EQ(std::system("setxkbmap -rules base -model pc105 -layout de"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->virtualKeyForKeycode(100) == 37; }));
    EXPECT_EQ(backend_->virtualKeyForKeycode(113), 165);
    ASSERT_EQ(std::system("setxkbmap -rules evdev -model pc105 -layout us"), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return backend_->virtualKeyForKeycode(113) == 37; }));
    EXPECT_EQ(backend_->virtualKeyForKeycode(100), 0);
}

// X events as the application's connection hands them to the filter, each
// after the one before it.
class XEventFeed {
public:
    XEventFeed(Display* display, VideoKeycodeBackend& backend)
        : backend_(backend), sequence_(static_cast<uint32_t>(XLastKnownRequestProcessed(display)) + 1) {
        int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(display, &opcode, &xkbEventBase_, &errorBase, &major, &minor);
        XkbDescPtr keyboard =
            XkbGetKeyboard(display, XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
        deviceId_ = keyboard ? keyboard->device_spec : 0;
        if (keyboard) XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    }
    // A key event; `stale`: one the server sent before the backend's keymap
    // was read; `kind`: the native event type it is handed on as.
    void key(uint8_t type, uint8_t keycode, uint32_t time, xcb_window_t window, bool stale = false,
             const QByteArray& kind = "xcb_generic_event_t") {
        xcb_generic_event_t event{};
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(&event);
        key->response_type = type;
        key->detail = keycode;
        key->time = time;
        key->event = window;
        feed(event, stale, kind);
    }
    // The XKB state change that a key event left (on the core keyboard
    // unless `deviceOffset` names another device).
    void stateChange(uint8_t type, uint8_t keycode, uint8_t lockedMods, unsigned deviceOffset = 0,
                     bool stale = false) {
        xcb_generic_event_t event{};
        auto* state = reinterpret_cast<xkbStateNotify*>(&event);
        state->type = static_cast<BYTE>(xkbEventBase_);
        state->xkbType = XkbStateNotify;
        state->deviceID = static_cast<CARD8>(deviceId_ + deviceOffset);
        state->lockedMods = lockedMods;
        state->keycode = keycode;
        state->eventType = type;
        feed(event, stale);
    }

private:
    void feed(xcb_generic_event_t& event, bool stale, const QByteArray& kind = "xcb_generic_event_t") {
        event.full_sequence = stale ? sequence_ - 100000 : sequence_++;
        backend_.nativeEventFilter(kind, &event, nullptr);
    }
    VideoKeycodeBackend& backend_;
    uint32_t sequence_;
    int xkbEventBase_ = 0;
    unsigned deviceId_ = 0;
};

// Caps Lock pressed and released over and over while the session window
// reads only the last key, whose XKB state change it reads only after it
// handed the key on: that key goes without a state of its own, the late
// state change completes none that is gone (the queue's first block of
// records among them), and the next lock key gets its own again.
TEST_F(KeycodeBackendTest, AStateChangeReadAfterItsKeyWasTakenCompletesNothing) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    uint32_t time = 1000;
    constexpr int kKeys = 12;  // as many records as the queue's first storage block holds
    for (int i = 1; i <= kKeys; ++i) {
        const uint8_t type = i % 2 ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        x.key(type, caps, ++time, windowId);
        if (i < kKeys) x.stateChange(type, caps, LockMask);
    }
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(true, caps, time), &window), 0)
        << "its state change is not read yet";
    x.stateChange(XCB_KEY_RELEASE, caps, 0);
    x.key(XCB_KEY_PRESS, caps, ++time, windowId);
    x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, time), &window), 0x101);
}

// Taking an older key's record leaves the newest one waiting for its state
// change: read after that, the change still completes it.
TEST_F(KeycodeBackendTest, TakingAnOlderRecordLeavesTheNewestWaitingForItsStateChange) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    x.key(XCB_KEY_PRESS, caps, 3001, windowId);
    x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    x.key(XCB_KEY_RELEASE, caps, 3002, windowId);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, 3001), &window), 0x101);
    x.stateChange(XCB_KEY_RELEASE, caps, 0);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(true, caps, 3002), &window), 0x100);
}

// A state change completes the newest lock-key record only when it is that
// key's: the same key code, press or release, and keyboard.
TEST_F(KeycodeBackendTest, AStateChangeCompletesOnlyTheKeyEventThatLeftIt) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    const auto numLock = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Num_Lock));
    ASSERT_NE(caps, numLock);
    XEventFeed x(display_, *backend_);
    const struct {
        const char* name;
        uint8_t keycode;
        uint8_t type;
        unsigned deviceOffset;
        uint8_t lockedMods;
        uint16_t state;
    } cases[] = {
        {"its own", caps, XCB_KEY_PRESS, 0, LockMask, 0x101},
        {"its own, the lock off", caps, XCB_KEY_PRESS, 0, 0, 0x100},
        {"another key's", numLock, XCB_KEY_PRESS, 0, LockMask, 0},
        {"a release's", caps, XCB_KEY_RELEASE, 0, LockMask, 0},
        {"another keyboard's", caps, XCB_KEY_PRESS, 1, LockMask, 0},
    };
    uint32_t time = 5000;
    for (const auto& c : cases) {
        x.key(XCB_KEY_PRESS, caps, ++time, windowId);
        x.stateChange(c.type, c.keycode, c.lockedMods, c.deviceOffset);
        EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, time), &window), c.state) << c.name;
    }
}

// A lock key's record answers only the key event it was made for: its time,
// key code, press or release, Windows key and window each must match, and a
// mismatch leaves the record for its own event. A repeat without a state
// change of its own leaves the state it found.
TEST_F(KeycodeBackendTest, ARecordAnswersOnlyItsOwnKeyEvent) {
    QWidget window;
    QWidget other;
    QWidget owned(&window, Qt::Window);
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    other.winId();
    owned.winId();
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    const auto numLock = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Num_Lock));
    XEventFeed x(display_, *backend_);
    constexpr int kCapsLock = 0x14;
    constexpr uint32_t kTime = 7000;
    x.key(XCB_KEY_PRESS, caps, kTime, windowId);
    x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    const struct {
        const char* name;
        int virtualKey;
        QKeyEvent event;
        const QWidget* widget;
    } mismatches[] = {
        {"another time", kCapsLock, capsLockEvent(false, caps, kTime + 1), &window},
        {"another key code", kCapsLock, capsLockEvent(false, numLock, kTime), &window},
        {"a release", kCapsLock, capsLockEvent(true, caps, kTime), &window},
        {"another Windows key", 0x90, capsLockEvent(false, caps, kTime), &window},
        {"another window", kCapsLock, capsLockEvent(false, caps, kTime), &other},
        {"a window of its own over it", kCapsLock, capsLockEvent(false, caps, kTime), &owned},
    };
    for (const auto& m : mismatches)
        EXPECT_EQ(backend_->takeLockKeyTransition(m.virtualKey, m.event, m.widget), 0) << m.name;
    EXPECT_EQ(backend_->takeLockKeyTransition(kCapsLock, capsLockEvent(false, caps, kTime), &window), 0x101);
    EXPECT_EQ(backend_->takeLockKeyTransition(kCapsLock, capsLockEvent(false, caps, kTime), &window), 0)
        << "taken once";

    // Caps Lock is on now: a repeat that left no state change keeps it.
    x.key(XCB_KEY_PRESS, caps, kTime + 10, windowId);
    EXPECT_EQ(backend_->takeLockKeyTransition(kCapsLock, capsLockEvent(false, caps, kTime + 10, true), &window), 0x101);
    x.key(XCB_KEY_PRESS, caps, kTime + 20, windowId);
    EXPECT_EQ(backend_->takeLockKeyTransition(kCapsLock, capsLockEvent(false, caps, kTime + 20), &window), 0)
        << "a press whose state change is not read yet";
}

// The records wait in a queue of 256: one more lock key
// drops the oldest, and the rest still answer.
TEST_F(KeycodeBackendTest, TheRecordQueueDropsItsOldestWhenFull) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    constexpr uint32_t kFirst = 9000;
    constexpr uint32_t kQueued = 256;
    constexpr uint32_t last = kFirst + kQueued;
    for (uint32_t time = kFirst; time <= last; ++time) {
        x.key(XCB_KEY_PRESS, caps, time, windowId);
        x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    }
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, kFirst), &window), 0) << "dropped";
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, kFirst + 1), &window), 0x101);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, last), &window), 0x101);
}

// A key the server sent before the keymap was read is not mapped through it:
// it leaves no record, and the same key sent after it does.
TEST_F(KeycodeBackendTest, AKeyOlderThanTheKeymapLeavesNoRecord) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    const struct {
        const char* name;
        bool stale;
        uint16_t state;
    } cases[] = {{"older", true, 0}, {"newer", false, 0x101}};
    uint32_t time = 13000;
    for (const auto& c : cases) {
        x.key(XCB_KEY_PRESS, caps, ++time, windowId, c.stale);
        x.stateChange(XCB_KEY_PRESS, caps, LockMask);
        EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, time), &window), c.state) << c.name;
    }
}

// The lock state a repeat keeps is the core keyboard's: unknown until its
// first state change is read, and another keyboard's, or one the server
// sent before the keymap was read, leaves it alone.
TEST_F(KeycodeBackendTest, ARepeatKeepsTheCoreKeyboardsLockState) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    const struct {
        const char* name;
        unsigned deviceOffset;
        bool stale;
        uint16_t state;
    } cases[] = {{"the core keyboard's", 0, false, 0x101},
                 {"another keyboard's", 1, false, 0x100},
                 {"one older than the keymap", 0, true, 0x100}};
    uint32_t time = 11000;
    x.key(XCB_KEY_PRESS, caps, ++time, windowId);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, time, true), &window), 0)
        << "no state change read yet: unknown";
    for (const auto& c : cases) {
        x.stateChange(XCB_KEY_PRESS, caps, 0);
        x.stateChange(XCB_KEY_PRESS, caps, LockMask, c.deviceOffset, c.stale);
        x.key(XCB_KEY_PRESS, caps, ++time, windowId);
        EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, time, true), &window), c.state)
            << c.name;
    }
}

// Only XCB events are read: a key handed on as another platform's native
// event, or an event without its message, leaves no record.
TEST_F(KeycodeBackendTest, OnlyXcbEventsAreRead) {
    QWidget window;
    const auto windowId = static_cast<xcb_window_t>(window.winId());
    const auto caps = static_cast<uint8_t>(XKeysymToKeycode(display_, XK_Caps_Lock));
    XEventFeed x(display_, *backend_);
    EXPECT_FALSE(backend_->nativeEventFilter("xcb_generic_event_t", nullptr, nullptr));
    x.key(XCB_KEY_PRESS, caps, 15001, windowId, false, "windows_generic_MSG");
    x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, 15001), &window), 0);
    x.key(XCB_KEY_PRESS, caps, 15002, windowId);
    x.stateChange(XCB_KEY_PRESS, caps, LockMask);
    EXPECT_EQ(backend_->takeLockKeyTransition(20, capsLockEvent(false, caps, 15002), &window), 0x101);
}

}  // namespace
}  // namespace client_ui::video_ui::input
