#pragma once

// The fixed vocabulary of the client's shortcuts, shared by the keyboard
// settings tab, its edit dialogs and the running shortcut handling: the 18
// function shortcuts with their defaults, the system combinations no
// function shortcut may take, the remote Mac's modifier names with the
// default mapping, and the clash search of the edit dialogs.
//
// Threading: the tables are built once on first use (thread-safe) and read
// only afterwards. The function names come from the UI text table at that
// first use, so the shell settles the language before anything asks.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace client_ui::settings {

struct FunctionShortcutDefinition {
    QString actionId;
    QString name;
    QString defaultKeys;  // normalized; empty: unbound until the user binds it
};

struct FunctionShortcutItem {
    QString actionId;
    QString name;
    QString defaultKeys;
    QString keys;  // the current binding, normalized; empty when unbound
};

struct ControllerShortcutItem {
    QString displayText;
    QString normalizedText;
};

struct ShortcutConflict {
    enum Kind : int { None = 0, ControllerShortcut = 1, FunctionShortcut = 2 };
    Kind kind = None;
    QString id;
};

struct MacKeyMapping {
    QString winKey;
    QString altKey;
    QString ctrlKey;
};

using ShortcutPairs = QList<QPair<QString, QString>>;  // (id, key text)

QList<FunctionShortcutDefinition> functionShortcutDefinitions();
// The same catalogue under the name the running shortcut handling uses.
inline QList<FunctionShortcutDefinition> shortcutFunctionTable() { return functionShortcutDefinitions(); }
// One row per catalogue entry, bound to its default.
QList<FunctionShortcutItem> defaultFunctionShortcutItems();

// The id of controller shortcut `index` where an id is needed.
QString controllerShortcutId(int index);

// Controller pairs are searched first; the function pairs only without a
// hit there. A pair whose id equals the non-empty skip id never clashes.
ShortcutConflict findShortcutConflict(const QString& keys, const ShortcutPairs& controllerPairs,
                                      const ShortcutPairs& functionPairs, const QString& skipControllerId,
                                      const QString& skipFunctionId);

bool isReservedSystemShortcut(const QString& keys);

QStringList macModifierKeyNames();
MacKeyMapping defaultMacKeyMapping();

}  // namespace client_ui::settings
