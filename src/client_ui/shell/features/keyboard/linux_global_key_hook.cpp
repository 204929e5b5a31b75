#include "client_ui/shell/features/keyboard/linux_global_key_hook.h"

// The translation tables (RapidJSON) before X11, whose macros break them.
#include "input_translation/input_translator.h"

#include <QSocketNotifier>
#include <QX11Info>

#include <string_view>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/xkb_key_label_table.h"
#include "utils/log/log_line.h"

namespace client_ui::keyboard {
namespace {

constexpr const char* kTag = "Client.Keyboard";

}  // namespace

LinuxGlobalKeyHook::LinuxGlobalKeyHook(KeyboardManager* owner, QObject* parent) : QObject(parent), owner_(owner) {
    setUp();
}

LinuxGlobalKeyHook::~LinuxGlobalKeyHook() {
    delete notifier_;
    notifier_ = nullptr;
    if (translationDevice_ >= 0) {
        destroyInputDevice(translationDevice_);
        translationDevice_ = -1;
    }
    closeDisplay();
    if (keyboard_) XkbFreeKeyboard(keyboard_, XkbAllComponentsMask, True);
    keyboard_ = nullptr;
}

void LinuxGlobalKeyHook::closeDisplay() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
}

void LinuxGlobalKeyHook::setUp() {
    if (!owner_ || !QX11Info::isPlatformX11() || !QX11Info::display()) return;
    display_ = XOpenDisplay(DisplayString(QX11Info::display()));
    if (!display_) {
        ORVO_LOG_ERROR(kTag) << "linux_global_key_hook init result=failed reason=open-display";
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 1;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &eventBase, &errorBase) ||
        XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        closeDisplay();
        ORVO_LOG_ERROR(kTag) << "linux_global_key_hook init result=failed reason=xi-unsupported";
        return;
    }
    unsigned char bits[3] = {0, 0, 0};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllDevices, sizeof(bits), bits};
    if (XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) != 0) {
        closeDisplay();
        ORVO_LOG_ERROR(kTag) << "linux_global_key_hook init result=failed reason=select-events";
        return;
    }
    XFlush(display_);

    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
            if (devices[i].use != XIMasterKeyboard) continue;
            filterDevice_ = devices[i].deviceid;
            break;
        }
        XIFreeDeviceInfo(devices);
    }
    if (filterDevice_ < 0)
        ORVO_LOG_WARN(kTag) << "linux_global_key_hook init result=no-master-keyboard wait-first-event";

    keyboard_ = XkbGetKeyboard(display_, XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
    translationDevice_ = createInputDevice(true, kDeviceKindWindows);
    fillVirtualKeyTable();
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &LinuxGlobalKeyHook::drainEvents);
    ORVO_LOG_INFO(kTag) << "linux_global_key_hook init result=ok xi_opcode=" << xiOpcode_;
}

void LinuxGlobalKeyHook::fillVirtualKeyTable() {
    for (unsigned keycode = 0; keycode < virtualKeys_.size(); ++keycode)
        virtualKeys_[keycode] = static_cast<std::uint8_t>(keycodeToVirtualKey(keycode));
}

void LinuxGlobalKeyHook::drainEvents() {
    if (!display_) {
        ORVO_LOG_WARN(kTag) << "linux_global_key_hook drain result=failed reason=not-available";
        return;
    }
    // One read takes in what the socket holds; whatever comes later wakes the
    // notifier again, so the queue's end needs no further (empty) read.
    for (int queued = XEventsQueued(display_, QueuedAfterReading); queued > 0;
         queued = XEventsQueued(display_, QueuedAlready)) {
        XEvent event{};
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ ||
            (cookie->evtype != XI_RawKeyPress && cookie->evtype != XI_RawKeyRelease) ||
            !XGetEventData(display_, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (filterDevice_ < 0) {
            filterDevice_ = raw->deviceid;
            ORVO_LOG_INFO(kTag) << "linux_global_key_hook drain result=learn-filter id=" << filterDevice_;
        }
        if (raw->deviceid == filterDevice_) {
            const unsigned keycode = static_cast<unsigned>(raw->detail);
            const unsigned virtualKey = keycode < virtualKeys_.size() ? virtualKeys_[keycode] : 0;
            if (virtualKey != 0 && owner_)
                owner_->dispatchKeyEvent(cookie->evtype == XI_RawKeyPress, static_cast<int>(virtualKey), false);
        }
        XFreeEventData(display_, cookie);
    }
}

unsigned LinuxGlobalKeyHook::keycodeToVirtualKey(unsigned keycode) const {
    if (!keyboard_ || !keyboard_->names || !keyboard_->names->keys) return 0;
    if (keycode < keyboard_->min_key_code || keycode > keyboard_->max_key_code) return 0;
    const char* name = keyboard_->names->keys[keycode].name;
    size_t length = XkbKeyNameLength;
    while (length > 0 && (name[length - 1] == '\0' || name[length - 1] == ' ')) --length;
    if (length == 0) return 0;
    if (length == 4 && std::string_view(name, 4) == "LWIN") return 91;
    if (length == 4 && std::string_view(name, 4) == "RWIN") return 92;
    const char* label = xkbKeyLabel(length, name);
    if (!label || translationDevice_ < 0) return 0;
    const int32_t code = keyLabelToKeycode(translationDevice_, label);
    return code >= 1 && code <= 255 ? static_cast<unsigned>(code) : 0;
}

}  // namespace client_ui::keyboard
