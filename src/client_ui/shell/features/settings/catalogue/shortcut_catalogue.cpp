/*
 * Holds the table of function shortcuts with their default keys, and answers whether a key
 * combination is already taken or reserved by the system. Comparisons work on normalized text, so
 * two spellings that normalize alike count as the same keys. Conflict checks use the pairs the
 * caller passes in, not the defaults in the table. The modifier names for the Mac mapping are kept
 * here as well.
 */
#include "client_ui/shell/features/settings/catalogue/shortcut_catalogue.h"

#include <QSet>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

namespace client_ui::settings {
namespace {

using keyboard::normalizeShortcutText;

// Each row gives an id, a shown name and default keys; empty keys mean that the action starts
// without a shortcut. The backslash in the toolbar row is escaped, so its keys are Ctrl and a
// single backslash.
QList<FunctionShortcutDefinition> buildCatalogue() {
    const auto row = [](const char* id, const QString& name, const char* keys) {
        return FunctionShortcutDefinition{QLatin1String(id), name, QLatin1String(keys)};
    };
    return {
        row("lock_unlock_mouse", ::ui_text::kUseRemoteMouseReleaseMouse, "Ctrl+Alt+Enter"),
        row("disable_privacy_mode", ::ui_text::kLiftPrivacyModeWhenControlled, "Ctrl+Alt+P"),
        row("switch_prev_monitor", ::ui_text::kSwitchToPreviousMonitor, "Ctrl+Alt+Left"),
        row("switch_next_monitor", ::ui_text::kSwitchToNextMonitor, "Ctrl+Alt+Right"),
        row("toggle_fullscreen", ::ui_text::kToggleFullscreen, "Ctrl+Alt+F"),
        row("hide_float_ball", ::ui_text::kShowHideFloatingToolbar, "Ctrl+Alt+G"),
        row("toggle_mute", ::ui_text::kMuteUnmuteControllerAudio, ""),
        row("boss_key", ::ui_text::kBossKeyHideShowAllClientWindows, ""),
        row("send_ctrl_alt_del", ::ui_text::kSendCtrlAltDelete, ""),
        row("file_transfer", ::ui_text::kOpenFileTransfer, ""),
        row("enable_privacy_screen", ::ui_text::kTogglePrivacyScreen, ""),
        row("exit_remote", ::ui_text::kDisconnectImmediately, ""),
        row("switch_remote_window", ::ui_text::kSwitchRemoteWindow, ""),
        row("network_status", ::ui_text::kShowHideNetworkStatus, ""),
        row("toggle_mini_window", ::ui_text::kEnterExitMiniWindow, "Ctrl+Alt+U"),
        row("toggle_view_mode", ::ui_text::kToggleViewingControlMode, "Alt+Shift+V"),
        row("toggle_view_toolbar", ::ui_text::kShowHideToolbar, "Ctrl+\\"),
        row("toggle_view_pen", ::ui_text::kToggleAnnotation, "Alt+Shift+D"),
    };
}

// The first pair whose normalized keys equal `wanted`, unless it is `skip`.
QString findIn(const QString& wanted, const ShortcutPairs& pairs, const QString& skip) {
    // Only the stored side is normalized here, so `wanted` must arrive normalized. An empty result
    // means no match, hence ids must not be empty.
    for (const auto& pair : pairs) {
        if (!skip.isEmpty() && pair.first == skip) continue;
        if (normalizeShortcutText(pair.second) == wanted) return pair.first;
    }
    return {};
}

}  // namespace

// Built on each call: the names are the edition's texts, which are switched
// once at start-up, and a copy taken before that would keep the other edition's.
QList<FunctionShortcutDefinition> functionShortcutDefinitions() { return buildCatalogue(); }

QList<FunctionShortcutItem> defaultFunctionShortcutItems() {
    QList<FunctionShortcutItem> items;
    for (const FunctionShortcutDefinition& row : functionShortcutDefinitions()) {
        // Both key fields start with the same normalized text, so a fresh item does not differ
        // from its default merely by spelling.
        const QString keys = normalizeShortcutText(row.defaultKeys);
        items.append({row.actionId, row.name, keys, keys});
    }
    return items;
}

// The index is used as given, without a range check: 2 becomes controller_2.
QString controllerShortcutId(int index) { return QStringLiteral("controller_%1").arg(index); }

ShortcutConflict findShortcutConflict(const QString& keys, const ShortcutPairs& controllerPairs,
                                      const ShortcutPairs& functionPairs, const QString& skipControllerId,
                                      const QString& skipFunctionId) {
    const QString wanted = normalizeShortcutText(keys);
    // Actions without keys do not clash with one another, so empty input ends the search at once.
    if (wanted.isEmpty()) return {};
    // Controller shortcuts are searched first and win if both lists hold the keys. The skip ids
    // let a row keep its own keys: with disable_privacy_mode on Ctrl+Alt+P and skipped, entering
    // Ctrl+Alt+P again reports a conflict only if another row uses it.
    if (QString id = findIn(wanted, controllerPairs, skipControllerId); !id.isEmpty())
        return {ShortcutConflict::ControllerShortcut, id};
    if (QString id = findIn(wanted, functionPairs, skipFunctionId); !id.isEmpty())
        return {ShortcutConflict::FunctionShortcut, id};
    return {};
}

bool isReservedSystemShortcut(const QString& keys) {
    // The lookup is an exact string match, so a new entry must be spelled the way
    // normalizeShortcutText writes it, or it will not be found.
    static const QSet<QString> reserved{
        QStringLiteral("Alt+Tab"),        QStringLiteral("Alt+F4"), QStringLiteral("Ctrl+Alt+Delete"),
        QStringLiteral("Ctrl+Shift+Esc"), QStringLiteral("Meta+D"), QStringLiteral("Meta+E"),
        QStringLiteral("Meta+L"),         QStringLiteral("Meta+R"), QStringLiteral("Meta+Tab")};
    const QString normalized = normalizeShortcutText(keys);
    return !normalized.isEmpty() && reserved.contains(normalized);
}

QStringList macModifierKeyNames() {
    // The order matters: defaultMacKeyMapping picks the names by position.
    static const QStringList names{QStringLiteral("Command"), QStringLiteral("Option"), QStringLiteral("Control")};
    return names;
}

MacKeyMapping defaultMacKeyMapping() {
    const QStringList names = macModifierKeyNames();
    // Fills the mapping in list order: Command, Option, Control. QList's value() yields an empty
    // string for a missing position instead of reading past the end.
    return {names.value(0), names.value(1), names.value(2)};
}

}  // namespace client_ui::settings
