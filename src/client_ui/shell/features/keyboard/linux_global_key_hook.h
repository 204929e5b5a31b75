#pragma once

// The client's desktop-wide keyboard listener on X11. On an X connection of
// its own it selects X Input 2.1 raw key presses and releases of every
// device on the root window, so it sees keys also while no window of the
// client has the focus, and never grabs one: every key still reaches the
// focused application. Each key stroke is turned into a Windows virtual-key
// code by its XKB key name (the key's position, US layout) and handed to
// the keyboard manager. Only the master keyboard's copy of a raw event is
// used, so a stroke arrives once. No key is ever logged.
//
// Threading: GUI thread only: a socket notifier on the GUI thread's event
// loop drains the connection, which only the hook uses.

#include <QObject>

#include <array>
#include <cstdint>

class QSocketNotifier;
struct _XDisplay;
struct _XkbDesc;

namespace client_ui::keyboard {

class KeyboardManager;

class LinuxGlobalKeyHook : public QObject {
    Q_OBJECT
public:
    // Without an owner or an X11 display the hook stays inert; a failed
    // set-up step is logged and leaves it unavailable.
    LinuxGlobalKeyHook(KeyboardManager* owner, QObject* parent);
    ~LinuxGlobalKeyHook() override;

    bool isAvailable() const { return display_ != nullptr; }
    void drainEvents();
    // 0 when the key has no virtual key.
    unsigned keycodeToVirtualKey(unsigned keycode) const;

private:
    void setUp();
    void closeDisplay();
    void fillVirtualKeyTable();

    KeyboardManager* owner_;
    _XDisplay* display_ = nullptr;
    int xiOpcode_ = 0;
    int translationDevice_ = -1;
    int filterDevice_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    _XkbDesc* keyboard_ = nullptr;
    // keycodeToVirtualKey of every X key code, worked out once: the key
    // description is never refreshed, so the answers cannot change, and a
    // stroke then costs one lookup instead of a table scan and a facade call.
    std::array<std::uint8_t, 256> virtualKeys_{};
};

}  // namespace client_ui::keyboard
