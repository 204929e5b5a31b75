// Hotkey registration on Linux: the global key hook listens to every key,
// so registering a hotkey only enters it into the handler's own key table
// (no grab, no X request).

#include "client_ui/shell/features/keyboard/global_key_event_handler.h"

#include <utility>

#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "utils/log/log_line.h"

namespace client_ui::keyboard {

bool GlobalKeyEventHandler::registerHotkey(const QString& action, const QString& normalizedText, int modifierMask,
                                           int virtualKey) {
    HotkeyBinding binding{action, normalizedText, hotkeyIdsForFunction(action), false};
    if (binding.hotkeyIds.first == 0) {
        ORVO_LOG_ERROR("Client.Keyboard") << "hotkey_register result=failed reason=unknown_action";
        return false;
    }
    binding.registered = true;
    // One main key belongs to one action: the later registration owns it.
    keyTable_.insert(virtualKey, HotkeyTarget{action, modifierMask});
    bindings_.insert(action, binding);
    return true;
}

void GlobalKeyEventHandler::unregisterHotkey(const QString& action) {
    if (!bindings_.contains(action)) return;
    for (auto it = keyTable_.begin(); it != keyTable_.end();) {
        if (it->action == action)
            it = keyTable_.erase(it);
        else
            ++it;
    }
    bindings_.remove(action);
    // A binding that a later registration pushed off its main key gets the
    // key back once that key is free again.
    for (const HotkeyBinding& other : std::as_const(bindings_)) {
        int mask = 0;
        int key = 0;
        if (parseHotkeyBinding(other.normalizedText, &mask, &key) && !keyTable_.contains(key))
            keyTable_.insert(key, HotkeyTarget{other.action, mask});
    }
}

}  // namespace client_ui::keyboard
