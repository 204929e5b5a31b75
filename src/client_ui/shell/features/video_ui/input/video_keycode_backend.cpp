#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"

// The translation tables (RapidJSON) before X11, whose Bool macro breaks them.
#include "input_translation/input_translator.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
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
    {"MENU", "MENU"},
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
}

VideoKeycodeBackend::~VideoKeycodeBackend() {
    if (keyboard_) XkbFreeKeyboard(keyboard_, XkbAllComponentsMask, True);
    if (device_ >= 0) destroyInputDevice(device_);
}

bool VideoKeycodeBackend::isUsable() const { return device_ >= 0 && keyboard_; }

bool VideoKeycodeBackend::refreshKeymap() {
    keymapValid_ = false;
    if (!display_) return false;
    XkbDescPtr fresh = XkbGetKeyboard(display_, XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
    if (!fresh) return false;
    if (!fresh->names || !fresh->names->keys) {
        XkbFreeKeyboard(fresh, XkbAllComponentsMask, True);
        return false;
    }
    if (keyboard_) XkbFreeKeyboard(keyboard_, XkbAllComponentsMask, True);
    keyboard_ = fresh;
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
    return kStateKnown | ((state.locked_mods & bits) ? 1 : 0);
}

}  // namespace client_ui::video_ui::input
