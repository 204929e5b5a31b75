#pragma once

// The hub of the client's desktop-wide key path. Owns the shortcut runtime
// manager and the global key event handler (registered first, so a bound
// hotkey is taken before any other handler sees it), keeps the registry of
// key handlers and offers every key event of the global key hook to them in
// registration order, stopping at the first that takes it. Each event
// leaves one input-diagnostics line that names no key.
//
// Threading: GUI thread only; handlers run synchronously inside
// dispatchKeyEvent. The registry has no lock.

#include <QObject>
#include <QPointer>
#include <QVector>

namespace client_ui::keyboard {

class BaseKeyEventHandler;
class GlobalKeyEventHandler;
class KeyboardShortcutRuntimeManager;

class KeyboardManager : public QObject {
    Q_OBJECT
public:
    explicit KeyboardManager(QObject* parent = nullptr);
    // With a runtime manager of the caller's (tests); the manager takes it
    // as its child.
    KeyboardManager(KeyboardShortcutRuntimeManager* runtimeManager, QObject* parent);
    ~KeyboardManager() override;

    // A null or already registered handler is ignored.
    void registerHandler(BaseKeyEventHandler* handler);
    // Removes the handler and every entry whose handler is gone.
    void unregisterHandler(BaseKeyEventHandler* handler);
    // True when the key is to be swallowed: a handler took it and it is not
    // a modifier or lock key (those always pass, so no modifier sticks).
    bool dispatchKeyEvent(bool pressed, int virtualKey, bool passThrough);
    void logHandlerSnapshot() const;
    // Reloads the running shortcut bindings (after the settings changed).
    void refreshShortcuts();

    KeyboardShortcutRuntimeManager* shortcutRuntimeManager() const { return runtimeManager_; }
    GlobalKeyEventHandler* globalKeyEventHandler() const { return globalHandler_; }
    int registeredCount() const { return handlers_.size(); }

private:
    QVector<QPointer<BaseKeyEventHandler>> handlers_;
    GlobalKeyEventHandler* globalHandler_ = nullptr;
    KeyboardShortcutRuntimeManager* runtimeManager_ = nullptr;
};

// The application's keyboard manager, for windows that cannot reach the
// application object (the shell installs it at start-up); null before
// that and once the manager is gone.
void setApplicationKeyboardManager(KeyboardManager* manager);
KeyboardManager* applicationKeyboardManager();

}  // namespace client_ui::keyboard
