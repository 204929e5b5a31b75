#include "client_ui/shell/features/keyboard/keyboard_manager.h"

#include <algorithm>
#include <string>

#include "client_core/video/input_diag/input_diag.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"

namespace client_ui::keyboard {
namespace {

QPointer<KeyboardManager>& applicationManager() {
    static QPointer<KeyboardManager> manager;
    return manager;
}

bool alwaysPasses(int virtualKey) {
    return virtualKey == 16 || virtualKey == 17 || virtualKey == 18 || virtualKey == 20 || virtualKey == 144 ||
           virtualKey == 145 || (virtualKey >= 160 && virtualKey <= 165);
}

}  // namespace

KeyboardManager::KeyboardManager(QObject* parent) : KeyboardManager(nullptr, parent) {}

KeyboardManager::KeyboardManager(KeyboardShortcutRuntimeManager* runtimeManager, QObject* parent) : QObject(parent) {
    runtimeManager_ = runtimeManager ? runtimeManager : new KeyboardShortcutRuntimeManager(this);
    runtimeManager_->setParent(this);
    globalHandler_ = new GlobalKeyEventHandler(this);
    connect(runtimeManager_, &KeyboardShortcutRuntimeManager::bossKeyBindingChanged, globalHandler_,
            &GlobalKeyEventHandler::setBossKeyBinding);
    connect(runtimeManager_, &KeyboardShortcutRuntimeManager::disablePrivacyModeBindingChanged, globalHandler_,
            &GlobalKeyEventHandler::setDisablePrivacyModeBinding);
    globalHandler_->setBossKeyBinding(runtimeManager_->bossKeyShortcut());
    globalHandler_->setDisablePrivacyModeBinding(runtimeManager_->disablePrivacyModeShortcut());
    registerHandler(globalHandler_);
}

KeyboardManager::~KeyboardManager() = default;

void KeyboardManager::registerHandler(BaseKeyEventHandler* handler) {
    if (!handler) return;
    for (const auto& entry : handlers_)
        if (entry == handler) return;
    handlers_.append(handler);
}

void KeyboardManager::unregisterHandler(BaseKeyEventHandler* handler) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [handler](const QPointer<BaseKeyEventHandler>& entry) {
                                       return entry.isNull() || entry == handler;
                                   }),
                    handlers_.end());
}

bool KeyboardManager::dispatchKeyEvent(bool pressed, int virtualKey, bool passThrough) {
    bool handled = false;
    bool forcedPass = true;
    int asked = 0;
    // A copy: a handler may register or unregister others while it runs.
    const QVector<QPointer<BaseKeyEventHandler>> handlers = handlers_;
    for (const auto& entry : handlers) {
        if (!entry || !entry->isActive()) continue;
        ++asked;
        if (!static_cast<IKeyEventHandler*>(entry.data())->handleKeyEvent(pressed, virtualKey, passThrough)) continue;
        handled = true;
        forcedPass = alwaysPasses(virtualKey);
        break;
    }
    InputDiag::recordEvent("[InputDiag] side=client stage=hook pressed=" + std::to_string(pressed ? 1 : 0) +
                           " registered_count=" + std::to_string(handlers_.size()) +
                           " handler_count=" + std::to_string(asked) + " handled=" + std::to_string(handled ? 1 : 0) +
                           " forced_pass=" + std::to_string(forcedPass ? 1 : 0));
    return handled && !forcedPass;
}

void KeyboardManager::logHandlerSnapshot() const {
    int active = 0;
    for (const auto& entry : handlers_)
        if (entry && entry->isActive()) ++active;
    InputDiag::recordEvent("[InputDiag] side=client stage=handler_snapshot registered_count=" +
                           std::to_string(handlers_.size()) + " active_count=" + std::to_string(active));
}

void setApplicationKeyboardManager(KeyboardManager* manager) { applicationManager() = manager; }

KeyboardManager* applicationKeyboardManager() { return applicationManager(); }

void KeyboardManager::refreshShortcuts() {
    if (runtimeManager_) runtimeManager_->refreshShortcuts();
}

}  // namespace client_ui::keyboard
