#pragma once

// Texts of key combinations. A combination has two forms:
// - normalized: modifiers in the order "Ctrl", "Alt", "Shift", "Meta", then
//   one key name, joined by "+" ("Ctrl+Alt+Left", "F5", "Ctrl++"); stored,
//   compared and parsed for global hotkeys;
// - display: the same parts joined by " + ", "Meta" shown as "Win" and the
//   arrow keys as arrow characters; shown in settings, menus and tooltips.
// Key events come as Qt key codes with Qt modifier flags, or as Windows
// virtual-key codes (0..255), the code space of the session's and the
// global key path.
//
// Threading: pure functions over constant tables; any thread.

#include <QString>
#include <QStringList>

class QKeyEvent;

namespace client_ui::keyboard {

QString keyDisplayName(int qtKey);
QStringList modifierNames(int qtModifiers);
// Fills both texts from the modifier names and the key's display name and
// returns the normalized one.
QString composeShortcutTexts(const QStringList& modifiers, const QString& keyName, QString* displayText,
                             QString* normalizedText);

// Each of these first clears both outputs; true when texts were produced.
bool shortcutTextFromKey(int qtKey, int qtModifiers, QString* displayText, QString* normalizedText);
// Also true, with both texts empty, for Backspace and Delete (which clear).
bool shortcutTextFromKeyEvent(const QKeyEvent* event, QString* displayText, QString* normalizedText);
// Also true, with both texts empty, for Backspace (0x08).
bool shortcutTextFromVirtualKey(int virtualKey, bool ctrl, bool alt, bool shift, bool meta, QString* displayText,
                                QString* normalizedText);

// Any typed or stored text to normalized form; empty when no key can be read.
QString normalizeShortcutText(const QString& text);
QString formatShortcutForDisplay(const QString& text);

enum ShortcutCheck : int { kShortcutUsable = 0, kShortcutKeyWithoutModifier = 1, kShortcutNoKey = 2 };
int validateShortcutText(const QString& normalizedText);
bool isFunctionKeyName(const QString& text);  // "F1" to "F12"
// Whether a function shortcut may end with the key, and whether the key
// and modifiers together form one (no Meta; F1-F12 alone or a modifier).
bool isShortcutKeyAllowed(int qtKey);
bool isValidFunctionShortcut(int qtKey, int qtModifiers);

int keyOfEvent(const QKeyEvent* event);
bool isModifierKey(int qtKey);
bool isModifierKeyEvent(const QKeyEvent* event);
QString modifierOnlyDisplayText(const QKeyEvent* event);

// A key name of a normalized text to its Windows virtual-key code; 0 when
// the name is not known.
int virtualKeyFromKeyName(const QString& name);

}  // namespace client_ui::keyboard
