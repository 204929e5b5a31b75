#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"

// The translation tables (RapidJSON) and Qt before X11, whose Bool and None
// macros break them.
#include "input_translation/input_translator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

namespace {
// X.h names its event types KeyPress and KeyRelease too.
bool isKeyRelease(const QKeyEvent& event) { return event.type() == QEvent::KeyRelease; }
}  // namespace

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBproto.h>
#include <X11/keysym.h>

#include <cstring>
#include <string_view>

namespace client_ui::video_ui::input {
namespace {

struct KeyNameRow {
    const char* xkb;
    const char* name;
};

// XKB's physical key names and the names the Windows key table knows them
// by. Searched in order; the keypad Enter shares the main Enter's name.
constexpr KeyNameRow kXkbKeyNames[] = {
    {"ESC", "ESCAPE"},
    {"TLDE", "GRAVE"},
    {"BKSP", "DEL"},
    {"TAB", "TAB"},
    {"BKSL", "BACKSLASH"},
    {"CAPS", "CAPS_LOCK"},
    {"RTRN", "ENTER"},
    {"LFSH", "SHIFT_LEFT"},
    {"RTSH", "SHIFT_RIGHT"},
    {"LCTL", "CTRL_LEFT"},
    {"RCTL", "CTRL_RIGHT"},
    {"LALT", "ALT_LEFT"},
    {"RALT", "ALT_RIGHT"},
    {"SPCE", "SPACE"},
    // The context-menu key; the name MENU means Alt in the Windows table.
    {"MENU", "APPLICATIONS"},
    {"PRSC", "SYSRQ"},
    {"SCLK", "SCROLL_LOCK"},
    {"PAUS", "BREAK"},
    {"INS", "INSERT"},
    {"HOME", "MOVE_HOME"},
    {"PGUP", "PAGE_UP"},
    {"DELE", "FORWARD_DEL"},
    {"END", "MOVE_END"},
    {"PGDN", "PAGE_DOWN"},
    {"UP", "DPAD_UP"},
    {"LEFT", "DPAD_LEFT"},
    {"DOWN", "DPAD_DOWN"},
    {"RGHT", "DPAD_RIGHT"},
    {"NMLK", "NUM_LOCK"},
    {"KPDV", "NUMPAD_DIVIDE"},
    {"KPMU", "NUMPAD_MULTIPLY"},
    {"KPSU", "NUMPAD_SUBTRACT"},
    {"KPAD", "NUMPAD_ADD"},
    {"KPDL", "NUMPAD_DOT"},
    {"KPEN", "ENTER"},
    {"KPEQ", "NUMPAD_CLEAR"},
    {"AE11", "MINUS"},
    {"AE12", "EQUALS"},
    {"AD11", "LEFT_BRACKET"},
    {"AD12", "RIGHT_BRACKET"},
    {"AC10", "SEMICOLON"},
    {"AC11", "APOSTROPHE"},
    {"AB08", "COMMA"},
    {"AB09", "PERIOD"},
    {"AB10", "SLASH"},
    {"AE01", "1"},
    {"AE02", "2"},
    {"AE03", "3"},
    {"AE04", "4"},
    {"AE05", "5"},
    {"AE06", "6"},
    {"AE07", "7"},
    {"AE08", "8"},
    {"AE09", "9"},
    {"AE10", "0"},
    {"AD01", "Q"},
    {"AD02", "W"},
    {"AD03", "E"},
    {"AD04", "R"},
    {"AD05", "T"},
    {"AD06", "Y"},
    {"AD07", "U"},
    {"AD08", "I"},
    {"AD09", "O"},
    {"AD10", "P"},
    {"AC01", "A"},
    {"AC02", "S"},
    {"AC03", "D"},
    {"AC04", "F"},
    {"AC05", "G"},
    {"AC06", "H"},
    {"AC07", "J"},
    {"AC08", "K"},
    {"AC09", "L"},
    {"AB01", "Z"},
    {"AB02", "X"},
    {"AB03", "C"},
    {"AB04", "V"},
    {"AB05", "B"},
    {"AB06", "N"},
    {"AB07", "M"},
    {"KP0", "NUMPAD_0"},
    {"KP1", "NUMPAD_1"},
    {"KP2", "NUMPAD_2"},
    {"KP3", "NUMPAD_3"},
    {"KP4", "NUMPAD_4"},
    {"KP5", "NUMPAD_5"},
    {"KP6", "NUMPAD_6"},
    {"KP7", "NUMPAD_7"},
    {"KP8", "NUMPAD_8"},
    {"KP9", "NUMPAD_9"},
    {"FK01", "F1"},
    {"FK02", "F2"},
    {"FK03", "F3"},
    {"FK04", "F4"},
    {"FK05", "F5"},
    {"FK06", "F6"},
    {"FK07", "F7"},
    {"FK08", "F8"},
    {"FK09", "F9"},
    {"FK10", "F10"},
    {"FK11", "F11"},
    {"FK12", "F12"},
};

constexpr int kCapsLock = 20;
constexpr int kNumLock = 144;
constexpr int kScrollLock = 145;
constexpr uint16_t kStateKnown = 0x100;
constexpr uint32_t kKeyPress = 2;
constexpr uint32_t kKeyRelease = 3;

static_assert(sizeof(xkbStateNotify) == 32, "an XKB event is one 32-byte X event");

bool isLockKey(int virtualKey) {
    return virtualKey == kCapsLock || virtualKey == kNumLock || virtualKey == kScrollLock;
}

// The lock state word for a locked-modifier mask and a lock key's bits.
uint16_t lockStateWord(unsigned lockedModifiers, unsigned modifierBits) {
    return kStateKnown | ((lockedModifiers & modifierBits) ? 1 : 0);
}

// Whether a record's window is that of the widget or of one of its
// ancestors up to its window: X hands a key to the grabbing widget's own
// window, or else to the focused top-level.
bool isWindowOf(uint64_t window, const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (static_cast<uint64_t>(w->effectiveWinId()) == window) return true;
        if (w->isWindow()) break;
    }
    return false;
}

uint32_t fullSequence(const void* event) { return static_cast<const xcb_generic_event_t*>(event)->full_sequence; }

// An XKB name's length: four characters, or up to its first NUL or blank.
size_t xkbNameLength(const char* name) {
    if (name[3] != '\0' && name[3] != ' ') return 4;
    size_t length = 3;
    while (length > 0 && (name[length - 1] == '\0' || name[length - 1] == ' ')) --length;
    return length;
}

KeySym lockKeySym(int virtualKey) {
    switch (virtualKey) {
        case kCapsLock:
            return XK_Caps_Lock;
        case kNumLock:
            return XK_Num_Lock;
        case kScrollLock:
            return XK_Scroll_Lock;
        default:
            return NoSymbol;
    }
}

}  // namespace

const char* keyNameForXkbName(size_t length, const char* name) {
    if (!name) return nullptr;
    const std::string_view wanted(name, length);
    for (const KeyNameRow& row : kXkbKeyNames) {
        if (wanted == row.xkb) return row.name;
    }
    return nullptr;
}

VideoKeycodeBackend::VideoKeycodeBackend(Display* display) : display_(display) {
    if (!display_) return;
    device_ = createInputDevice(true, kDeviceKindWindows);
    refreshKeymap();
    // Only the application's own connection brings its events through Qt's
    // filters; another display's would never be seen here.
    if (!QCoreApplication::instance() || display_ != QX11Info::display()) return;
    int opcode = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &xkbEventBase_, &errorBase, &major, &minor)) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    filterInstalled_ = true;
}

VideoKeycodeBackend::~VideoKeycodeBackend() {
    if (filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (keyboard_) XkbFreeKeyboard(keyboard_, XkbAllComponentsMask, True);
    if (device_ >= 0) destroyInputDevice(device_);
}

bool VideoKeycodeBackend::isUsable() const { return device_ >= 0 && keyboard_; }

bool VideoKeycodeBackend::refreshKeymap() {
    keymapValid_ = false;
    lockStateKnown_ = false;
    lockRecordPending_ = false;
    if (!display_) return false;
    XkbDescPtr fresh = XkbGetKeyboard(display_, XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
    if (!fresh) return false;
    if (!fresh->names || !fresh->names->keys) {
        XkbFreeKeyboard(fresh, XkbAllComponentsMask, True);
        return false;
    }
    if (keyboard_) XkbFreeKeyboard(keyboard_, XkbAllComponentsMask, True);
    keyboard_ = fresh;
    // Events the server sent before it answered describe the old keyboard.
    keymapSerial_ = XLastKnownRequestProcessed(display_);
    keymapValid_ = true;
    return true;
}

int VideoKeycodeBackend::virtualKeyForKeycode(unsigned keycode) const {
    if (!keyboard_ || device_ < 0 || keycode < keyboard_->min_key_code || keycode > keyboard_->max_key_code) return 0;
    const char* name = keyboard_->names->keys[keycode].name;
    const size_t length = xkbNameLength(name);
    if (length == 4 && std::memcmp(name, "LWIN", 4) == 0) return 91;
    if (length == 4 && std::memcmp(name, "RWIN", 4) == 0) return 92;
    const char* keyName = keyNameForXkbName(length, name);
    if (!keyName) return 0;
    const int32_t code = keyLabelToKeycode(device_, keyName);
    return code >= 1 && code <= 255 ? code : 0;
}

uint16_t VideoKeycodeBackend::keyDownState(int virtualKey) const {
    if (!keyboard_ || device_ < 0 || virtualKey < 1 || virtualKey > 255 || !keymapValid_) return 0;
    char keys[32];
    if (!XQueryKeymap(display_, keys)) return 0;
    bool matched = false;
    for (unsigned code = keyboard_->min_key_code; code <= keyboard_->max_key_code; ++code) {
        if (virtualKeyForKeycode(code) != virtualKey) continue;
        if (keys[code / 8] & (1 << (code % 8))) return kStateKnown | 1;
        matched = true;
    }
    return matched ? kStateKnown : 1;
}

unsigned VideoKeycodeBackend::lockModifierBits(int virtualKey) const {
    const KeySym wanted = lockKeySym(virtualKey);
    if (wanted == NoSymbol || !keyboard_ || !keyboard_->map) return 0;
    unsigned bits = 0;
    for (unsigned code = keyboard_->min_key_code; code <= keyboard_->max_key_code; ++code) {
        const int count = XkbKeyNumSyms(keyboard_, code);
        const KeySym* syms = XkbKeySymsPtr(keyboard_, code);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted) {
                bits |= keyboard_->map->modmap ? keyboard_->map->modmap[code] : 0;
                break;
            }
        }
    }
    // Without a client modifier map in the description, ask the server.
    if (bits == 0) {
        XModifierKeymap* map = XGetModifierMapping(display_);
        if (map) {
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < map->max_keypermod; ++i) {
                    const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                    if (code && XkbKeycodeToKeysym(display_, code, 0, 0) == wanted) bits |= 1u << modifier;
                }
            }
            XFreeModifiermap(map);
        }
    }
    return bits;
}

uint16_t VideoKeycodeBackend::lockKeyState(int virtualKey) {
    if (!keyboard_ || device_ < 0) return 0;
    if (!keymapValid_ && !refreshKeymap()) return 0;
    const unsigned bits = lockModifierBits(virtualKey);
    if (bits == 0) return 0;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return 0;
    return lockStateWord(state.locked_mods, bits);
}

uint16_t VideoKeycodeBackend::takeLockKeyTransition(int virtualKey, const QKeyEvent& event, const QWidget* widget) {
    if (!filterInstalled_ || lockKeyRecords_.empty()) return 0;
    const uint32_t eventType = isKeyRelease(event) ? kKeyRelease : kKeyPress;
    const auto time = static_cast<uint32_t>(event.timestamp());
    for (auto it = lockKeyRecords_.begin(); it != lockKeyRecords_.end(); ++it) {
        if (it->time != time || it->keycode != event.nativeScanCode() || it->eventType != eventType ||
            it->virtualKey != static_cast<uint32_t>(virtualKey) || !isWindowOf(it->window, widget)) {
            continue;
        }
        uint16_t state = 0;
        if (it->stateAfter & 0xFF00) {
            state = it->stateAfter;
        } else if (event.isAutoRepeat()) {
            // A repeat changes no lock: it leaves the state it found.
            state = it->stateBefore;
        }
        lockKeyRecords_.erase(lockKeyRecords_.begin(), it + 1);
        // The record waiting for its state change is the newest: once it is
        // gone, that change, read later, has nothing to complete.
        if (lockKeyRecords_.empty()) lockRecordPending_ = false;
        return state;
    }
    return 0;
}

bool VideoKeycodeBackend::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
    if (!message || !keyboard_ || device_ < 0 || eventType != "xcb_generic_event_t") return false;
    const uint8_t type = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        onKeyEvent(message, type);
    } else if (type == xkbEventBase_) {
        onXkbEvent(message);
    }
    return false;
}

bool VideoKeycodeBackend::isStale(uint32_t sequence) const {
    return static_cast<int32_t>(sequence - static_cast<uint32_t>(keymapSerial_)) < 0;
}

void VideoKeycodeBackend::onKeyEvent(const void* keyEvent, uint32_t eventType) {
    lockRecordPending_ = false;
    // XKB announces a new keyboard right before every key that comes from
    // another keyboard than the last one (the core keyboard takes over that
    // one's keymap), in the same read as the key: waiting for the deferred
    // reload would leave that key and the ones read with it unrecorded. The
    // keymap read now is the one they were typed under, although the server
    // sent them before it answered.
    if (!keymapValid_ && refreshScheduled_) {
        if (!refreshKeymap()) return;
        keymapSerial_ = fullSequence(keyEvent);
    }
    if (!keymapValid_ || isStale(fullSequence(keyEvent))) return;
    recordLockKey(keyEvent, eventType);
}

void VideoKeycodeBackend::recordLockKey(const void* keyEvent, uint32_t eventType) {
    const auto* key = static_cast<const xcb_key_press_event_t*>(keyEvent);
    const int virtualKey = virtualKeyForKeycode(key->detail);
    if (!isLockKey(virtualKey)) return;
    const unsigned bits = lockModifierBits(virtualKey);
    if (bits == 0) return;
    if (lockKeyRecords_.size() >= kMaxLockKeyRecords) lockKeyRecords_.pop_front();
    LockKeyRecord record;
    record.time = key->time;
    record.keycode = key->detail;
    record.window = key->event;
    record.eventType = eventType;
    record.virtualKey = static_cast<uint32_t>(virtualKey);
    record.modifierBits = bits;
    record.deviceSpec = keyboard_->device_spec;
    record.stateBefore = lockStateKnown_ ? lockStateWord(lockedModifiers_, bits) : 0;
    lockKeyRecords_.push_back(record);
    lockRecordPending_ = true;
}

void VideoKeycodeBackend::onXkbEvent(const void* xkbEvent) {
    switch (static_cast<const xkbAnyEvent*>(xkbEvent)->xkbType) {
        case XkbNewKeyboardNotify:
        case XkbMapNotify:
            // A notification the last load already answered changes nothing.
            if (!keymapValid_ || !isStale(fullSequence(xkbEvent))) invalidateKeymap();
            break;
        case XkbStateNotify:
            onXkbStateNotify(xkbEvent);
            break;
        default:
            break;
    }
}

void VideoKeycodeBackend::onXkbStateNotify(const void* stateNotify) {
    const auto* state = static_cast<const xkbStateNotify*>(stateNotify);
    if (lockRecordPending_) {
        LockKeyRecord& newest = lockKeyRecords_.back();
        if (newest.deviceSpec == state->deviceID && newest.keycode == state->keycode &&
            newest.eventType == state->eventType) {
            newest.stateAfter = lockStateWord(state->lockedMods, newest.modifierBits);
        }
        lockRecordPending_ = false;
    }
    if (keymapValid_ && !isStale(fullSequence(stateNotify)) && state->deviceID == keyboard_->device_spec) {
        lockedModifiers_ = state->lockedMods;
        lockStateKnown_ = true;
    }
}

void VideoKeycodeBackend::invalidateKeymap() {
    keymapValid_ = false;
    lockStateKnown_ = false;
    lockRecordPending_ = false;
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    // A layout change comes as a burst of notifications: one reload after
    // those already read.
    QTimer::singleShot(0, this, [this] {
        refreshScheduled_ = false;
        if (!keymapValid_) refreshKeymap();
    });
}

}  // namespace client_ui::video_ui::input
