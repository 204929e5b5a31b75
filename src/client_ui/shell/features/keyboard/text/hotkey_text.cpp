/*
 * Translates between key codes, key names and shortcut texts, with constant tables as its only
 * shared data. A Windows virtual key is first turned into a Qt key, keyDisplayName names it, and
 * composeShortcutTexts builds both texts from that name. Typed or stored text enters through
 * normalizeShortcutText, and formatShortcutForDisplay and validateShortcutText strip the modifier
 * prefixes of its result again. Both match those prefixes in exact case, so a text has to be
 * normalized before it is validated. virtualKeyFromKeyName closes the path by turning a key name
 * into a numeric code.
 */
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <array>
#include <utility>

namespace client_ui::keyboard {
namespace {

// The arrow characters stand for the arrow keys in display texts only; arrowAsName and nameAsArrow
// convert between them and the names, and both have to cover the same four keys.
const QChar kArrowLeft(0x2190);
const QChar kArrowUp(0x2191);
const QChar kArrowRight(0x2192);
const QChar kArrowDown(0x2193);

// Keys such as Qt::Key_Left (0x01000012) need bit 24, so the mask keeps it and drops the modifier
// flags from 0x02000000 up. Ctrl with A, 0x04000041, becomes 0x41.
constexpr int kKeyBits = 0x01FFFFFF;  // a key code without Qt's modifier bits

// One accepted spelling of a modifier. Several spellings share a flag, so OR-ing the flags folds
// "Win", "Cmd" and "Command" into one Meta.
struct Alias {
    const char* text;
    int modifier;
};

// Modifier prefixes the parser accepts, tried in this order.
constexpr std::array<Alias, 9> kModifierAliases{{{"Ctrl", Qt::ControlModifier},
                                                 {"Alt", Qt::AltModifier},
                                                 {"Shift", Qt::ShiftModifier},
                                                 {"Meta", Qt::MetaModifier},
                                                 {"Control", Qt::ControlModifier},
                                                 {"Option", Qt::AltModifier},
                                                 {"Win", Qt::MetaModifier},
                                                 {"Command", Qt::MetaModifier},
                                                 {"Cmd", Qt::MetaModifier}}};

// One accepted spelling of a key and the name that normalized texts use for it.
struct NamePair {
    const char* alias;
    const char* name;
};

// The aliases have to be in lower case, because keyNameOfRest lowers the typed text before
// comparing; an entry with a capital would never match.
constexpr std::array<NamePair, 23> kKeyAliases{{{"left", "Left"},
                                                {"right", "Right"},
                                                {"up", "Up"},
                                                {"down", "Down"},
                                                {"pgup", "PgUp"},
                                                {"pageup", "PgUp"},
                                                {"pgdn", "PgDn"},
                                                {"pagedown", "PgDn"},
                                                {"home", "Home"},
                                                {"end", "End"},
                                                {"insert", "Insert"},
                                                {"delete", "Delete"},
                                                {"backspace", "Backspace"},
                                                {"enter", "Enter"},
                                                {"return", "Enter"},
                                                {"tab", "Tab"},
                                                {"esc", "Esc"},
                                                {"escape", "Esc"},
                                                {"capslock", "CapsLock"},
                                                {"printscreen", "PrintScreen"},
                                                {"scrolllock", "ScrollLock"},
                                                {"pause", "Pause"},
                                                {"space", "Space"}}};

// A key name and its Windows virtual-key code, for the way back from text to code.
struct NameCode {
    const char* name;
    int code;
};

// Searched from the top without regard to case. "+" and "=" share 0xBB because one physical key
// carries both signs, and "Esc" and "Escape" or "PgUp" and "PageUp" share a code so that either
// spelling resolves.
constexpr std::array<NameCode, 43> kVirtualKeyNames{{
    {"+", 0xBB},      {"-", 0xBD},        {"=", 0xBB},           {",", 0xBC},          {".", 0xBE},
    {"/", 0xBF},      {"\\", 0xDC},       {";", 0xBA},           {"'", 0xDE},          {"[", 0xDB},
    {"]", 0xDD},      {"`", 0xC0},        {"Esc", 0x1B},         {"Escape", 0x1B},     {"Tab", 0x09},
    {"Space", 0x20},  {"Enter", 0x0D},    {"Return", 0x0D},      {"Backspace", 0x08},  {"Delete", 0x2E},
    {"Insert", 0x2D}, {"Home", 0x24},     {"End", 0x23},         {"PgUp", 0x21},       {"PageUp", 0x21},
    {"PgDn", 0x22},   {"PageDown", 0x22}, {"Left", 0x25},        {"Right", 0x27},      {"Up", 0x26},
    {"Down", 0x28},   {"CapsLock", 0x14}, {"PrintScreen", 0x2C}, {"ScrollLock", 0x91}, {"Pause", 0x13},
    {"Menu", 0x5D},   {"Vol+", 0xAF},     {"Vol-", 0xAE},        {"Mute", 0xAD},       {"Play", 0xB3},
    {"Stop", 0xB2},   {"Next", 0xB0},     {"Prev", 0xB1},
}};

// The Qt key of a Windows virtual-key code for the texts; 0 when none.
int qtKeyOfVirtualKey(int vk) {
    // Digits and capital letters have the same codes in Windows and in Qt, namely their ASCII
    // values.
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) return vk;
    // The number pad digits become plain digits: 0x65 gives 0x30 + 5 = 0x35, the key "5". The text
    // therefore doesn't tell the two apart.
    if (vk >= 0x60 && vk <= 0x69) return 0x30 + (vk - 0x60);
    // Both code spaces number the function keys without gaps, so an offset is enough: 0x74 is 4
    // past 0x70 and gives F5, and 0x87 gives F24.
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
    // The number pad's minus, period and slash share a result with the main keys. The 0xBA to 0xDE
    // codes are named by their US keyboard signs. Modifier codes such as 0x10 reach the default,
    // which makes the caller report no text.
    switch (vk) {
        case 0x09:
            return Qt::Key_Tab;
        case 0x0D:
            return Qt::Key_Return;
        case 0x13:
            return Qt::Key_Pause;
        case 0x14:
            return Qt::Key_CapsLock;
        case 0x1B:
            return Qt::Key_Escape;
        case 0x20:
            return Qt::Key_Space;
        case 0x21:
            return Qt::Key_PageUp;
        case 0x22:
            return Qt::Key_PageDown;
        case 0x23:
            return Qt::Key_End;
        case 0x24:
            return Qt::Key_Home;
        case 0x25:
            return Qt::Key_Left;
        case 0x26:
            return Qt::Key_Up;
        case 0x27:
            return Qt::Key_Right;
        case 0x28:
            return Qt::Key_Down;
        case 0x2C:
            return Qt::Key_Print;
        case 0x2D:
            return Qt::Key_Insert;
        case 0x2E:
            return Qt::Key_Delete;
        case 0x5D:
            return Qt::Key_Menu;
        case 0x6A:
            return '*';
        case 0x6B:
            return '+';
        case 0x6D:
        case 0xBD:
            return '-';
        case 0x6E:
        case 0xBE:
            return '.';
        case 0x6F:
        case 0xBF:
            return '/';
        case 0x91:
            return Qt::Key_ScrollLock;
        case 0xBA:
            return ';';
        case 0xBB:
            return '=';
        case 0xBC:
            return ',';
        case 0xC0:
            return '`';
        case 0xDB:
            return '[';
        case 0xDC:
            return '\\';
        case 0xDD:
            return ']';
        case 0xDE:
            return '\'';
        default:
            return 0;
    }
}

// Turns a one-character arrow into its name for normalized texts; a longer name or another
// character passes through unchanged.
QString arrowAsName(const QString& key) {
    if (key.size() != 1) return key;
    const QChar c = key.at(0);
    if (c == kArrowLeft) return QStringLiteral("Left");
    if (c == kArrowRight) return QStringLiteral("Right");
    if (c == kArrowUp) return QStringLiteral("Up");
    if (c == kArrowDown) return QStringLiteral("Down");
    return key;
}

// The reverse of arrowAsName for display texts. It ignores case, and a key name that is not an
// arrow comes back as it was.
QString nameAsArrow(const QString& key) {
    const QString lower = key.toLower();
    if (lower == QLatin1String("left")) return kArrowLeft;
    if (lower == QLatin1String("right")) return kArrowRight;
    if (lower == QLatin1String("up")) return kArrowUp;
    if (lower == QLatin1String("down")) return kArrowDown;
    return key;
}

// Names the key that is left once the modifiers are skipped, trying the cheapest and most exact
// reading first: a lone plus, the alias table, Qt's own parser, and at last the text in capitals.
// The result is not empty as long as the rest is not empty, which normalizeShortcutText checks
// before calling.
QString keyNameOfRest(const QString& rest) {
    // The plus is also the separator, so it is taken as a key before any parsing. "Ctrl++" arrives
    // here as "+".
    if (rest == QLatin1String("+")) return rest;
    const QString lower = rest.toLower();
    for (const NamePair& alias : kKeyAliases)
        if (lower == QLatin1String(alias.alias)) return QLatin1String(alias.name);
    // Qt reads what the table lacks, such as single letters or "numlock". Only the first key of
    // the sequence is used, without its modifier flags.
    const QKeySequence sequence = QKeySequence::fromString(rest, QKeySequence::NativeText);
    const int key = sequence.isEmpty() ? 0 : (sequence[0] & kKeyBits);
    // keyDisplayName gives arrow characters for the arrow keys, and a normalized text needs their
    // names.
    const QString name = key == 0 ? QString() : arrowAsName(keyDisplayName(key));
    // A text that gives no key name is kept in capitals instead of being dropped, so "foo" becomes
    // "FOO".
    return name.isEmpty() ? rest.toUpper() : name;
}

}  // namespace

// Gives the name shown for a Qt key. The fixed names come first so that they win over Qt's own,
// which serve only as the last resort. The result can be empty, for example for key 0, and the
// callers treat that as no usable key.
QString keyDisplayName(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Space:
            return QStringLiteral("Space");
        // Qt uses the ASCII value as the key code of these signs, so the code itself is the
        // character: 0x2B is "+", 0x5C is the backslash.
        case 0x27:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F:
        case 0x3B:
        case 0x3D:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x60:
            return QString(QChar(qtKey));
        case Qt::Key_Escape:
            return QStringLiteral("Esc");
        case Qt::Key_Tab:
        // Qt reports Shift with Tab as Key_Backtab. Both get one name, and Shift is added from the
        // modifier flags.
        case Qt::Key_Backtab:
            return QStringLiteral("Tab");
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("Enter");
        case Qt::Key_Insert:
            return QStringLiteral("Insert");
        case Qt::Key_Delete:
            return QStringLiteral("Delete");
        case Qt::Key_Pause:
            return QStringLiteral("Pause");
        case Qt::Key_Print:
            return QStringLiteral("PrintScreen");
        case Qt::Key_Home:
            return QStringLiteral("Home");
        case Qt::Key_End:
            return QStringLiteral("End");
        case Qt::Key_Left:
            return kArrowLeft;
        case Qt::Key_Up:
            return kArrowUp;
        case Qt::Key_Right:
            return kArrowRight;
        case Qt::Key_Down:
            return kArrowDown;
        case Qt::Key_PageUp:
            return QStringLiteral("PgUp");
        case Qt::Key_PageDown:
            return QStringLiteral("PgDn");
        case Qt::Key_CapsLock:
            return QStringLiteral("CapsLock");
        case Qt::Key_ScrollLock:
            return QStringLiteral("ScrollLock");
        case Qt::Key_Menu:
            return QStringLiteral("Menu");
        case Qt::Key_VolumeDown:
            return QStringLiteral("Vol-");
        case Qt::Key_VolumeMute:
            return QStringLiteral("Mute");
        case Qt::Key_VolumeUp:
            return QStringLiteral("Vol+");
        case Qt::Key_MediaPlay:
            return QStringLiteral("Play");
        case Qt::Key_MediaStop:
            return QStringLiteral("Stop");
        case Qt::Key_MediaPrevious:
            return QStringLiteral("Prev");
        case Qt::Key_MediaNext:
            return QStringLiteral("Next");
        default:
            break;
    }
    if ((qtKey >= 0x30 && qtKey <= 0x39) || (qtKey >= 0x41 && qtKey <= 0x5A)) return QString(QChar(qtKey));
    // Qt numbers F1 to F35 without gaps: Key_F1 + 4 gives 4 + 1, so "F5".
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    // PortableText doesn't depend on the platform or the language, so a name that ends up in a
    // stored text stays readable elsewhere.
    return QKeySequence(qtKey).toString(QKeySequence::PortableText);
}

// The fixed order of these tests is what gives equal combinations equal texts, whatever order the
// user typed. Other flags, such as the keypad flag, are ignored.
QStringList modifierNames(int qtModifiers) {
    QStringList names;
    if (qtModifiers & Qt::ControlModifier) names << QStringLiteral("Ctrl");
    if (qtModifiers & Qt::AltModifier) names << QStringLiteral("Alt");
    if (qtModifiers & Qt::ShiftModifier) names << QStringLiteral("Shift");
    if (qtModifiers & Qt::MetaModifier) names << QStringLiteral("Meta");
    return names;
}

// Expects the modifiers already in normalized order, since it doesn't sort them, and a key name
// that isn't empty, since an empty one would leave a plus at the end. Either output pointer may be
// null. {"Ctrl", "Meta"} with the left arrow character gives "Ctrl+Meta+Left" as the normalized
// text, while the display text keeps the arrow and shows "Win".
QString composeShortcutTexts(const QStringList& modifiers, const QString& keyName, QString* displayText,
                             QString* normalizedText) {
    QStringList display;
    QStringList normalized;
    for (const QString& name : modifiers) {
        display << (name == QLatin1String("Meta") ? QStringLiteral("Win") : name);
        normalized << name;
    }
    display << keyName;
    normalized << arrowAsName(keyName);
    QString result = normalized.join(QLatin1Char('+'));
    if (displayText) *displayText = display.join(QStringLiteral(" + "));
    if (normalizedText) *normalizedText = result;
    return result;
}

// The outputs are cleared before any test, so after a false result the caller doesn't see an
// earlier combination. A modifier key alone gives false, as it has no key to end the text with.
bool shortcutTextFromKey(int qtKey, int qtModifiers, QString* displayText, QString* normalizedText) {
    if (displayText) displayText->clear();
    if (normalizedText) normalizedText->clear();
    if (qtKey == Qt::Key_unknown || isModifierKey(qtKey)) return false;
    QString name = keyDisplayName(qtKey);
    if (name.isEmpty()) return false;
    QStringList names = modifierNames(qtModifiers);
    // Shift with the equals key types the plus key.
    if (qtKey == Qt::Key_Equal && names.removeAll(QStringLiteral("Shift")) > 0) name = QStringLiteral("+");
    composeShortcutTexts(names, name, displayText, normalizedText);
    return true;
}

bool shortcutTextFromKeyEvent(const QKeyEvent* event, QString* displayText, QString* normalizedText) {
    if (displayText) displayText->clear();
    if (normalizedText) normalizedText->clear();
    if (!event || event->key() == Qt::Key_unknown) return false;
    // Decided before the modifiers are looked at, so Ctrl with Backspace also returns true with
    // empty texts. A caller has to check for empty text as well as the result.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) return true;
    if (isModifierKey(event->key())) return false;
    return shortcutTextFromKey(event->key(), static_cast<int>(event->modifiers()), displayText, normalizedText);
}

// Same contract as the Qt variant, with the modifiers given as flags. Only Backspace stands for
// clearing here; Delete (0x2E) gives the text "Delete".
bool shortcutTextFromVirtualKey(int virtualKey, bool ctrl, bool alt, bool shift, bool meta, QString* displayText,
                                QString* normalizedText) {
    if (displayText) displayText->clear();
    if (normalizedText) normalizedText->clear();
    if (virtualKey == 0x08) return true;
    const int qtKey = qtKeyOfVirtualKey(virtualKey);
    if (qtKey == 0) return false;
    const QString name = keyDisplayName(qtKey);
    if (name.isEmpty()) return false;
    QStringList names;
    if (ctrl) names << QStringLiteral("Ctrl");
    if (alt) names << QStringLiteral("Alt");
    if (shift) names << QStringLiteral("Shift");
    if (meta) names << QStringLiteral("Meta");
    composeShortcutTexts(names, name, displayText, normalizedText);
    return true;
}

// Reads modifiers from the front for as long as one matches and treats everything after them as
// the key. Collecting flags instead of names removes duplicates and restores the order:
// "win+shift+x" gives "Shift+Meta+X", and "Ctrl+Ctrl+A" gives "Ctrl+A".
QString normalizeShortcutText(const QString& text) {
    const QString s = text.trimmed();
    int modifiers = 0;
    // Prefixes are skipped by position: a stored text of many thousand
    // prefixes takes linear time, not quadratic.
    int pos = 0;
    // Each match starts the table again from the top, because the modifiers may come in any order.
    // The loop ends with the first pass that finds none.
    for (bool matched = true; matched;) {
        matched = false;
        for (const Alias& alias : kModifierAliases) {
            // The plus belongs to the match, so no prefix is the beginning of another and a key
            // name that merely starts like a modifier is left alone.
            const QString prefix = QLatin1String(alias.text) + QLatin1Char('+');
            if (!QStringView(s).mid(pos).startsWith(prefix, Qt::CaseInsensitive)) continue;
            modifiers |= alias.modifier;
            pos += prefix.size();
            matched = true;
            break;
        }
    }
    const QString rest = s.mid(pos).trimmed();
    // Modifiers without a key, such as "Ctrl+Alt+", give an empty text and not a partial one.
    if (rest.isEmpty()) return {};
    QStringList parts = modifierNames(modifiers);
    parts << keyNameOfRest(rest);
    return parts.join(QLatin1Char('+'));
}

// Normalizes first, so any accepted spelling works: "cmd+left" becomes "Meta+Left", then "Win" and
// the left arrow character joined by " + ".
QString formatShortcutForDisplay(const QString& text) {
    const QString normalized = normalizeShortcutText(text);
    if (normalized.isEmpty()) return {};
    static const std::array<const char*, 4> kNames{"Ctrl", "Alt", "Shift", "Meta"};
    QStringList parts;
    QString rest = normalized;
    // Splitting at each plus would break "Ctrl++", whose key is a plus. Stripping known prefixes
    // leaves exactly "+" as the key.
    for (bool matched = true; matched;) {
        matched = false;
        for (const char* name : kNames) {
            const QString prefix = QLatin1String(name) + QLatin1Char('+');
            if (!rest.startsWith(prefix)) continue;
            parts << (QLatin1String(name) == QLatin1String("Meta") ? QStringLiteral("Win") : QLatin1String(name));
            rest.remove(0, prefix.size());
            matched = true;
            break;
        }
    }
    if (!rest.isEmpty()) parts << nameAsArrow(rest);
    return parts.join(QStringLiteral(" + "));
}

// Works on normalized text and doesn't normalize by itself; "ctrl+a" in small letters would count
// as a key without a modifier.
int validateShortcutText(const QString& normalizedText) {
    if (normalizedText.isEmpty()) return kShortcutNoKey;
    static const std::array<const char*, 4> kPrefixes{"Ctrl+", "Alt+", "Shift+", "Meta+"};
    QString rest = normalizedText;
    bool stripped = false;
    for (bool matched = true; matched;) {
        matched = false;
        // There is no break after a match, so one pass can strip several prefixes. The outer loop
        // repeats for those out of order: "Shift+Alt+X" loses Shift in the first pass and Alt in
        // the second.
        for (const char* prefix : kPrefixes) {
            if (!rest.startsWith(QLatin1String(prefix))) continue;
            rest.remove(0, static_cast<int>(qstrlen(prefix)));
            stripped = matched = true;
        }
    }
    if (rest.isEmpty()) return kShortcutNoKey;
    // Any modifier makes any key usable, so "Shift+F13" passes, while "F13" alone doesn't because
    // only F1 to F12 stand by themselves.
    if (isFunctionKeyName(rest) || stripped) return kShortcutUsable;
    return kShortcutKeyWithoutModifier;
}

// Needs a capital F, as normalized texts have it. The range test turns away "F0", "F13" and "F-1",
// and the failed conversion turns away "F1x".
bool isFunctionKeyName(const QString& text) {
    if (text.size() < 2 || text.at(0) != QLatin1Char('F')) return false;
    bool ok = false;
    const int number = text.mid(1).toInt(&ok, 10);
    return ok && number >= 1 && number <= 12;
}

// A closed list: a key that isn't named here is refused, among them Space, Backspace and F13.
// Backslash is the only punctuation key let through.
bool isShortcutKeyAllowed(int qtKey) {
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return true;
    if ((qtKey >= 0x41 && qtKey <= 0x5A) || (qtKey >= 0x30 && qtKey <= 0x39) || qtKey == Qt::Key_Backslash) return true;
    switch (qtKey) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
    }
}

// Meta rules a combination out even next to Ctrl. Shift alone is enough as a modifier, so Shift
// with A is valid.
bool isValidFunctionShortcut(int qtKey, int qtModifiers) {
    if (!isShortcutKeyAllowed(qtKey) || (qtModifiers & Qt::MetaModifier)) return false;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return true;
    return (qtModifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) != 0;
}

int keyOfEvent(const QKeyEvent* event) { return event ? event->key() : Qt::Key_unknown; }

bool isModifierKey(int qtKey) {
    return qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Meta || qtKey == Qt::Key_Alt;
}

bool isModifierKeyEvent(const QKeyEvent* event) { return event && isModifierKey(event->key()); }

// Shows the modifiers held while no other key is down yet; an event for any other key, or a null
// one, gives an empty text.
QString modifierOnlyDisplayText(const QKeyEvent* event) {
    if (!isModifierKeyEvent(event)) return {};
    QStringList names = modifierNames(static_cast<int>(event->modifiers()));
    // QKeyEvent::modifiers() flips the flag of the modifier key that the event is for. The set can
    // therefore be empty although a modifier was just pressed, and the key itself then supplies
    // the name.
    if (names.isEmpty()) {
        switch (event->key()) {
            case Qt::Key_Shift:
                return QStringLiteral("Shift");
            case Qt::Key_Control:
                return QStringLiteral("Ctrl");
            case Qt::Key_Meta:
                return QStringLiteral("Win");
            // Only Alt can remain here, since the check at the top lets no other keys through than
            // the four modifiers.
            default:
                return QStringLiteral("Alt");
        }
    }
    for (QString& name : names)
        if (name == QLatin1String("Meta")) name = QStringLiteral("Win");
    return names.join(QStringLiteral(" + "));
}

// Tries single letters and digits, then the table, then the function keys. It expects one key name
// without modifiers, in any case, and "Win" or another modifier name gives 0.
int virtualKeyFromKeyName(const QString& name) {
    if (name.isEmpty()) return 0;
    if (name.size() == 1) {
        // The ASCII value of a capital letter or digit is its virtual-key code, so "a" gives 0x41.
        // "F" alone is caught here as the letter 0x46 and isn't taken for a function key.
        const QChar c = name.at(0).toUpper();
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return c.unicode();
    }
    for (const NameCode& row : kVirtualKeyNames)
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.code;
    // The length limit keeps longer texts such as "F100" out before the number is read.
    if ((name.size() == 2 || name.size() == 3) && (name.at(0) == QLatin1Char('F') || name.at(0) == QLatin1Char('f'))) {
        bool ok = false;
        const int number = name.mid(1).toInt(&ok, 10);
        // F1 is 0x70, so the base is one below it: "F24" gives 0x6F + 24 = 0x87, the last function
        // key code.
        if (ok && number >= 1 && number <= 24) return 0x6F + number;
    }
    return 0;
}

}  // namespace client_ui::keyboard
