#pragma once

// The client's shortcut bindings while it runs, every text normalized: the
// controller-only shortcuts, the function shortcuts (the stored binding of
// each catalogue function, else its default; unbound ones left out) and the
// remote Mac key mapping. Reloaded from the keyboard shortcut store of
// "setting.ini" at construction and whenever an owner asks; every reload
// emits bossKeyBindingChanged, disablePrivacyModeBindingChanged and
// functionShortcutsChanged, in this order, changed or not. Owners that
// connect after construction read the two special bindings directly.
//
// Beside the class: texts of menus and tooltips that name a function's
// shortcut, the masks and ids of global hotkeys, and the remote Mac key
// mapping of modifier keys.
//
// Threading: a QObject of the GUI thread; everything runs there.

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

#include "client_core/config/keyboard_shortcut_store.h"
#include "client_ui/shell/features/settings/catalogue/shortcut_catalogue.h"

namespace client_ui::keyboard {

using settings::MacKeyMapping;
using FunctionBinding = QPair<QString, QString>;  // (function id, normalized shortcut)

class KeyboardShortcutRuntimeManager : public QObject {
    Q_OBJECT
public:
    using StoreSource = std::function<std::optional<client_core::config::KeyboardShortcutStore>()>;

    // Reads the client core's store.
    explicit KeyboardShortcutRuntimeManager(QObject* parent = nullptr);
    // Reads the store `source` yields (tests).
    KeyboardShortcutRuntimeManager(StoreSource source, QObject* parent);

    void refreshShortcuts();

    const QVector<FunctionBinding>& functionBindings() const { return functionBindings_; }
    const QStringList& controllerShortcuts() const { return controllerShortcuts_; }
    const MacKeyMapping& macKeyMapping() const { return macKeyMapping_; }

    bool isControllerShortcut(const QString& text) const;
    bool findFunctionByShortcut(const QString& text, FunctionBinding* binding = nullptr) const;
    QString shortcutForFunction(const QString& functionId) const;
    QString bossKeyShortcut() const;
    QString disablePrivacyModeShortcut() const;

Q_SIGNALS:
    void bossKeyBindingChanged(const QString& normalized_text);
    void disablePrivacyModeBindingChanged(const QString& normalized_text);
    void functionShortcutsChanged();

private:
    StoreSource source_;
    QVector<FunctionBinding> functionBindings_;
    QStringList controllerShortcuts_;
    MacKeyMapping macKeyMapping_;
};

// The display text of the function's shortcut, or `fallback`.
QString shortcutDisplayText(const KeyboardShortcutRuntimeManager* manager, const QString& functionId,
                            const QString& fallback);
// `text` with its lowest place marker filled by that display text.
QString withShortcutText(const KeyboardShortcutRuntimeManager* manager, const QString& text, const QString& functionId,
                         const QString& fallback);
// `text` with every `placeholder` replaced by that display text.
QString withShortcutPlaceholder(const QString& text, const KeyboardShortcutRuntimeManager* manager,
                                const QString& placeholder, const QString& functionId, const QString& fallback);

// The stored mapping text (a JSON array of exactly three strings among any
// other elements, Win, Alt, Ctrl) as a mapping; the default otherwise.
MacKeyMapping macKeyMappingFromText(const QString& text);

// Global hotkey modifier bits: Alt 1, Control 2, Shift 4, Win 8.
bool modifierMaskFromName(const QString& name, int* mask);
QPair<int, int> hotkeyIdsForFunction(const QString& functionId);

// A remote Mac modifier name to its Windows virtual key; -1 when unknown.
int remoteModifierVirtualKey(const QString& name, bool rightSide);
// The virtual key to send for a local modifier key under `mapping`.
int mapModifierVirtualKey(int virtualKey, const MacKeyMapping& mapping);
// The numeric-keypad twin of a virtual key; 0 when none.
int numpadVirtualKey(int virtualKey);

}  // namespace client_ui::keyboard
