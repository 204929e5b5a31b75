// The texts of key combinations: tables of typed and stored forms, key
// events, virtual keys and key names against their expected texts.
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <tuple>
#include <utility>

namespace client_ui::keyboard {
namespace {

// One input with the two texts expected from it. The strings are UTF-8 and go through
// QString::fromUtf8, since some expected display texts hold arrow characters.
struct TextCase {
    const char* input;
    const char* normalized;
    const char* display;
};

// Runs each input through both text functions. The rows cover free case and order, spaces at the
// ends, other spellings of modifiers and keys, a plus as the key, repeated modifiers and inputs
// with no key.
TEST(HotkeyText, NormalizesAndFormatsTypedAndStoredTexts) {
    // Two rows traced: "win+shift+x" sets the Meta and Shift flags, and modifierNames writes Shift
    // first, which gives "Shift+Meta+X". "Ctrl++" loses the prefix "Ctrl+" and keeps "+" as its
    // key.
    const TextCase cases[] = {
        {" ctrl+ALT+pageup ", "Ctrl+Alt+PgUp", "Ctrl + Alt + PgUp"},
        {"win+shift+x", "Shift+Meta+X", "Shift + Win + X"},
        {"Option+Return", "Alt+Enter", "Alt + Enter"},
        {"Command+escape", "Meta+Esc", "Win + Esc"},
        {"Control+Alt+return", "Ctrl+Alt+Enter", "Ctrl + Alt + Enter"},
        {"Ctrl+Alt+Left", "Ctrl+Alt+Left", "Ctrl + Alt + \u2190"},
        {"Alt+Shift+V", "Alt+Shift+V", "Alt + Shift + V"},
        {"Ctrl+\\", "Ctrl+\\", "Ctrl + \\"},
        {"F5", "F5", "F5"},
        {"Meta+D", "Meta+D", "Win + D"},
        {"cmd+l", "Meta+L", "Win + L"},
        {"+", "+", "+"},
        {"Ctrl++", "Ctrl++", "Ctrl + +"},
        {"Shift+=", "Shift+=", "Shift + ="},
        {"Ctrl+Ctrl+A", "Ctrl+A", "Ctrl + A"},
        {"shift+ctrl+down", "Ctrl+Shift+Down", "Ctrl + Shift + \u2193"},
        {"alt+RIGHT", "Alt+Right", "Alt + \u2192"},
        {"Up", "Up", "\u2191"},
        {"", "", ""},
        {"   ", "", ""},
        {"Ctrl+Alt+", "", ""},
        {"ctrl+foo", "Ctrl+FOO", "Ctrl + FOO"},  // no key Qt knows: kept, in capitals
        {"ctrl+numlock", "Ctrl+NumLock", "Ctrl + NumLock"},  // a key Qt names itself
    };
    for (const TextCase& c : cases) {
        const QString normalized = normalizeShortcutText(QString::fromUtf8(c.input));
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.input;
        EXPECT_EQ(formatShortcutForDisplay(QString::fromUtf8(c.input)), QString::fromUtf8(c.display)) << c.input;
        // Normalizing a normalized text has to change nothing. Without this, a text could change
        // each time it is read and stored, and comparing two stored texts would fail.
        EXPECT_EQ(normalizeShortcutText(normalized), normalized) << "not stable: " << c.input;
    }
}

// Covers the path from a Qt key code, then from key events, to the texts. The event part adds what
// only events have: clearing keys, null events and modifiers pressed alone.
TEST(HotkeyText, KeyCodesGiveBothForms) {
    // One call of shortcutTextFromKey with its expected result; rows that aren't produced expect
    // both texts to be empty.
    struct KeyCase {
        int key;
        int modifiers;
        bool produced;
        const char* display;
        const char* normalized;
    };
    // The first three rows fix the plus rule: Shift with the equals key becomes "+" and loses
    // Shift, Ctrl stays in front of it, and without Shift the key remains "=". The F35 row is the
    // upper end of the function key range.
    const KeyCase cases[] = {
        {Qt::Key_Equal, Qt::ShiftModifier, true, "+", "+"},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, true, "Ctrl + +", "Ctrl++"},
        {Qt::Key_Equal, Qt::ControlModifier, true, "Ctrl + =", "Ctrl+="},
        {Qt::Key_F35, Qt::AltModifier, true, "Alt + F35", "Alt+F35"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, true, "Ctrl + Alt + \u2190", "Ctrl+Alt+Left"},
        {Qt::Key_L, Qt::MetaModifier, true, "Win + L", "Meta+L"},
        {Qt::Key_F13, 0, true, "F13", "F13"},
        {Qt::Key_Control, Qt::ControlModifier, false, "", ""},
        {Qt::Key_unknown, 0, false, "", ""},
        {0, Qt::ControlModifier, false, "", ""},  // no name for the key
    };
    for (const KeyCase& c : cases) {
        // Starting with old content shows that the function clears both outputs, also in the rows
        // that return false.
        QString display = QStringLiteral("stale");
        QString normalized = QStringLiteral("stale");
        EXPECT_EQ(shortcutTextFromKey(c.key, c.modifiers, &display, &normalized), c.produced) << c.key;
        EXPECT_EQ(display, QString::fromUtf8(c.display)) << c.key;
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.key;
    }

    QString display;
    QString normalized;
    // Ctrl is held here to show that Backspace asks for clearing whatever the modifiers are.
    const QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(shortcutTextFromKeyEvent(&backspace, &display, &normalized));
    EXPECT_TRUE(display.isEmpty() && normalized.isEmpty());
    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    // A modifier alone gives no shortcut text, yet modifierOnlyDisplayText below still has a name
    // to show for the same event.
    EXPECT_FALSE(shortcutTextFromKeyEvent(&shift, &display, &normalized));
    EXPECT_FALSE(shortcutTextFromKeyEvent(nullptr, &display, &normalized));
    EXPECT_EQ(modifierOnlyDisplayText(&shift), QStringLiteral("Shift"));
    // Qt flips the pressed modifier's own flag in the event's set.
    const QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier | Qt::MetaModifier);
    // Ctrl's own flag is flipped off in the event's set and Meta remains, so the text names Meta
    // and not the key just pressed.
    EXPECT_EQ(modifierOnlyDisplayText(&ctrl), QStringLiteral("Win"));
}

// Covers the path from Windows virtual-key codes with the modifiers given as separate flags.
TEST(HotkeyText, VirtualKeysGiveBothForms) {
    // One virtual key with its modifier flags. Only the normalized text is listed, although the
    // call fills the display text too.
    struct VkCase {
        int vk;
        bool ctrl, alt, shift, meta;
        bool produced;
        const char* normalized;
    };
    // 0x08 returns true with no text, because it clears the shortcut. 0x60 is the number pad zero
    // and gives a plain "0". 0x87 lies 23 past 0x70 and gives F24. 0x10 is Shift, which can't be
    // the key of a combination.
    const VkCase cases[] = {
        {0x08, true, false, false, false, true, ""},
        {0x2E, false, false, false, false, true, "Delete"},
        {0x6B, false, false, false, false, true, "+"},
        {0x60, false, false, false, false, true, "0"},
        {0x25, true, true, false, false, true, "Ctrl+Alt+Left"},
        {0x4C, false, false, false, true, true, "Meta+L"},
        {0x87, false, false, true, false, true, "Shift+F24"},
        {0xDC, true, false, false, false, true, "Ctrl+\\"},
        {0x10, false, false, false, false, false, ""},
        {0x92, true, false, false, false, false, ""},
        {0xFF, false, false, false, false, false, ""},
    };
    for (const VkCase& c : cases) {
        QString display;
        QString normalized;
        EXPECT_EQ(shortcutTextFromVirtualKey(c.vk, c.ctrl, c.alt, c.shift, c.meta, &display, &normalized), c.produced)
            << c.vk;
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.vk;
    }
}

// Samples the validity check, the name lookup and the function shortcut rules; the later tests go
// through their limits more closely.
TEST(HotkeyText, ChecksAndKeyNames) {
    EXPECT_EQ(validateShortcutText(QStringLiteral("F5")), kShortcutUsable);
    EXPECT_EQ(validateShortcutText(QStringLiteral("Ctrl+A")), kShortcutUsable);
    EXPECT_EQ(validateShortcutText(QStringLiteral("A")), kShortcutKeyWithoutModifier);
    // F13 has a name but is past the F1 to F12 range that may stand without a modifier.
    EXPECT_EQ(validateShortcutText(QStringLiteral("F13")), kShortcutKeyWithoutModifier);
    EXPECT_EQ(validateShortcutText(QString()), kShortcutNoKey);
    // A prefix with nothing after it counts as no key, the same result as an empty text.
    EXPECT_EQ(validateShortcutText(QStringLiteral("Ctrl+")), kShortcutNoKey);

    // A 0 marks names that must not resolve: "F25" and "F0" lie outside 1 to 24, and "Win" is a
    // modifier and not a key name. "+" and "=" both expect 0xBB.
    const std::pair<const char*, int> names[] = {{"a", 0x41},    {"ESC", 0x1B}, {"f24", 0x87}, {"F25", 0},
                                                 {"+", 0xBB},    {"=", 0xBB},   {"Win", 0},    {"PageDown", 0x22},
                                                 {"Vol+", 0xAF}, {"\\", 0xDC},  {"", 0},       {"F0", 0}};
    for (const auto& [name, vk] : names) EXPECT_EQ(virtualKeyFromKeyName(QString::fromUtf8(name)), vk) << name;

    // Ctrl alone would make D valid; the added Meta rules it out.
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_D, Qt::MetaModifier | Qt::ControlModifier));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_D, 0));
    // Backspace and Comma are refused because of the key itself, as the Ctrl given here would
    // otherwise be enough.
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_Backspace, Qt::ControlModifier));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_F5, 0));
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_Backslash, Qt::ControlModifier));
    EXPECT_TRUE(isFunctionKeyName(QStringLiteral("F12")));
    EXPECT_FALSE(isFunctionKeyName(QStringLiteral("f5")));
}

// Every virtual key the texts know, with the ends of each range of codes
// and the codes just past them, each to its exact key name.
TEST(HotkeyText, EachVirtualKeyHasItsOwnName) {
    // A null name marks a code that must give no text. Pairs such as 0x39 and 0x3A, or 0x87 and
    // 0x88, sit on both sides of a range's end and catch a limit that is off by one.
    const std::pair<int, const char*> cases[] = {
        {0x09, "Tab"},   {0x0D, "Enter"}, {0x13, "Pause"},       {0x14, "CapsLock"}, {0x1B, "Esc"},    {0x20, "Space"},
        {0x21, "PgUp"},  {0x22, "PgDn"},  {0x23, "End"},         {0x24, "Home"},     {0x25, "Left"},   {0x26, "Up"},
        {0x27, "Right"}, {0x28, "Down"},  {0x2C, "PrintScreen"}, {0x2D, "Insert"},   {0x2E, "Delete"}, {0x5D, "Menu"},
        {0x6A, "*"},     {0x6B, "+"},     {0x6D, "-"},           {0xBD, "-"},        {0x6E, "."},      {0xBE, "."},
        {0x6F, "/"},     {0xBF, "/"},     {0x91, "ScrollLock"},  {0xBA, ";"},        {0xBB, "="},      {0xBC, ","},
        {0xC0, "`"},     {0xDB, "["},     {0xDC, "\\"},          {0xDD, "]"},        {0xDE, "'"},      {0x2F, nullptr},
        {0x30, "0"},     {0x39, "9"},     {0x3A, nullptr},       {0x40, nullptr},    {0x41, "A"},      {0x5A, "Z"},
        {0x5B, nullptr}, {0x5F, nullptr}, {0x60, "0"},           {0x69, "9"},        {0x6C, nullptr},  {0x70, "F1"},
        {0x87, "F24"},   {0x88, nullptr}, {0x12, nullptr},       {0x00, nullptr},    {0x92, nullptr},  {0xDF, nullptr},
    };
    for (const auto& [vk, name] : cases) {
        QString display = QStringLiteral("stale");
        QString normalized = QStringLiteral("stale");
        // The call must return true exactly for the codes with a name, and no modifier is set, so
        // the normalized text is the bare key name.
        EXPECT_EQ(shortcutTextFromVirtualKey(vk, false, false, false, false, &display, &normalized), name != nullptr)
            << std::hex << vk;
        // A code without a name has to leave an empty text in place of the old content. The code
        // is printed in hex to match the table.
        EXPECT_EQ(normalized, QString::fromUtf8(name ? name : "")) << std::hex << vk;
    }
    QString display;
    QString normalized;
    // With all four flags set, this fixes the complete modifier order, and the display text shows
    // "Win" and the arrow where the normalized one has "Meta" and "Up".
    EXPECT_TRUE(shortcutTextFromVirtualKey(0x26, true, true, true, true, &display, &normalized));
    EXPECT_EQ(normalized, QStringLiteral("Ctrl+Alt+Shift+Meta+Up"));
    EXPECT_EQ(display, QStringLiteral("Ctrl + Alt + Shift + Win + \u2191"));
}

// Calls keyDisplayName directly, so the arrow keys are expected as characters here and not as the
// names found in normalized texts.
TEST(HotkeyText, EachQtKeyHasItsOwnDisplayName) {
    // Keys that share a name, such as Return and Enter or Tab and Backtab, each have a row. The
    // digit, letter and function key rows are the two ends of their ranges.
    const std::pair<int, const char*> cases[] = {
        {Qt::Key_Space, "Space"},
        {Qt::Key_Escape, "Esc"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backtab, "Tab"},
        {Qt::Key_Return, "Enter"},
        {Qt::Key_Enter, "Enter"},
        {Qt::Key_Insert, "Insert"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Pause, "Pause"},
        {Qt::Key_Print, "PrintScreen"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_Left, "\u2190"},
        {Qt::Key_Up, "\u2191"},
        {Qt::Key_Right, "\u2192"},
        {Qt::Key_Down, "\u2193"},
        {Qt::Key_PageUp, "PgUp"},
        {Qt::Key_PageDown, "PgDn"},
        {Qt::Key_CapsLock, "CapsLock"},
        {Qt::Key_ScrollLock, "ScrollLock"},
        {Qt::Key_NumLock, "NumLock"},  // Qt's own name
        {Qt::Key_Menu, "Menu"},
        {Qt::Key_VolumeDown, "Vol-"},
        {Qt::Key_VolumeMute, "Mute"},
        {Qt::Key_VolumeUp, "Vol+"},
        {Qt::Key_MediaPlay, "Play"},
        {Qt::Key_MediaStop, "Stop"},
        {Qt::Key_MediaPrevious, "Prev"},
        {Qt::Key_MediaNext, "Next"},
        {Qt::Key_Apostrophe, "'"},
        {Qt::Key_Plus, "+"},
        {Qt::Key_Comma, ","},
        {Qt::Key_Minus, "-"},
        {Qt::Key_Period, "."},
        {Qt::Key_Slash, "/"},
        {Qt::Key_Semicolon, ";"},
        {Qt::Key_Equal, "="},
        {Qt::Key_BracketLeft, "["},
        {Qt::Key_Backslash, "\\"},
        {Qt::Key_BracketRight, "]"},
        {Qt::Key_QuoteLeft, "`"},
        {Qt::Key_0, "0"},
        {Qt::Key_9, "9"},
        {Qt::Key_A, "A"},
        {Qt::Key_Z, "Z"},
        {Qt::Key_F1, "F1"},
        {Qt::Key_F35, "F35"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong name together
    // with its key code.
    for (const auto& [key, name] : cases) EXPECT_EQ(keyDisplayName(key), QString::fromUtf8(name)) << std::hex << key;
}

// Checks the rules for function shortcuts on Qt keys, then the similar but separate rules for
// texts and the limits of the name lookup.
TEST(HotkeyText, FunctionShortcutKeysAndModifiers) {
    // The complete set of single keys the switch accepts, plus Backslash and the ends of the F1 to
    // F12, letter and digit ranges.
    const int allowed[] = {Qt::Key_F1,     Qt::Key_F12,       Qt::Key_A,      Qt::Key_Z,      Qt::Key_0,
                           Qt::Key_9,      Qt::Key_Backslash, Qt::Key_Escape, Qt::Key_Tab,    Qt::Key_Backtab,
                           Qt::Key_Return, Qt::Key_Enter,     Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Home,
                           Qt::Key_End,    Qt::Key_Left,      Qt::Key_Up,     Qt::Key_Right,  Qt::Key_Down,
                           Qt::Key_PageUp, Qt::Key_PageDown};
    // One modifier of Alt or Shift is enough for each allowed key, and adding Meta to Alt makes
    // the same combination invalid.
    for (int key : allowed) {
        EXPECT_TRUE(isShortcutKeyAllowed(key)) << std::hex << key;
        EXPECT_TRUE(isValidFunctionShortcut(key, Qt::AltModifier)) << std::hex << key;
        EXPECT_TRUE(isValidFunctionShortcut(key, Qt::ShiftModifier)) << std::hex << key;
        EXPECT_FALSE(isValidFunctionShortcut(key, Qt::AltModifier | Qt::MetaModifier)) << std::hex << key;
    }
    // Refused keys include neighbours of allowed ones: F13 follows F12, At (0x40) comes just
    // before A, BracketLeft (0x5B) just after Z, Slash (0x2F) just before 0 and Colon (0x3A) just
    // after 9.
    const int refused[] = {Qt::Key_F13,   Qt::Key_Space, Qt::Key_Backspace, Qt::Key_At,    Qt::Key_BracketLeft,
                           Qt::Key_Slash, Qt::Key_Colon, Qt::Key_Comma,     Qt::Key_Print, Qt::Key_unknown,
                           Qt::Key_Pause, Qt::Key_Menu};
    for (int key : refused) EXPECT_FALSE(isShortcutKeyAllowed(key)) << std::hex << key;

    // F1 and F12 are the ends of the range that needs no modifier; Escape is an allowed key but
    // isn't valid alone.
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_F1, 0));
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_F12, 0));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_Escape, 0));
    // Meta is refused even for a function key that would be valid alone.
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_F12, Qt::MetaModifier));
    // A modifier doesn't help a key that isn't allowed. The text check is wider here: "Shift+F13"
    // is usable in the table below.
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_F13, Qt::ControlModifier));
    for (int modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier})
        EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_Home, modifier)) << std::hex << modifier;

    // "Shift+Alt+X" is out of normalized order and needs a second pass over the prefixes. "Alt+"
    // and "Meta+" strip down to nothing, and "F0" is just a key name without a modifier.
    const std::pair<const char*, int> checks[] = {
        {"Alt+A", kShortcutUsable},      {"Shift+A", kShortcutUsable},   {"Meta+A", kShortcutUsable},
        {"F1", kShortcutUsable},         {"F12", kShortcutUsable},       {"Shift+F13", kShortcutUsable},
        {"Shift+Alt+X", kShortcutUsable}, {"Alt+", kShortcutNoKey},       {"Meta+", kShortcutNoKey},
        {"F0", kShortcutKeyWithoutModifier}, {"Esc", kShortcutKeyWithoutModifier},
    };
    for (const auto& [text, result] : checks) EXPECT_EQ(validateShortcutText(QString::fromUtf8(text)), result) << text;
    for (const char* name : {"F1", "F9", "F10", "F12"}) EXPECT_TRUE(isFunctionKeyName(QString::fromUtf8(name)));
    // Each name fails in its own way: "F" is too short, "F0", "F13" and "F-1" are out of range,
    // "F1x" isn't a number, and "G5" has the wrong letter.
    for (const char* name : {"F", "F0", "F13", "F1x", "G5", "F-1"}) EXPECT_FALSE(isFunctionKeyName(QString::fromUtf8(name)));

    // "f9" gives 0x6F + 9 = 0x78, so a small f works here, unlike in isFunctionKeyName. "F100" has
    // four characters and is turned away by its length, "Fx" by the number conversion.
    const std::pair<const char*, int> names[] = {{"F1", 0x70},    {"f1", 0x70}, {"F100", 0},    {"z", 0x5A},
                                                 {"0", 0x30},     {"9", 0x39},  {"Prev", 0xB1}, {"escape", 0x1B},
                                                 {"Space", 0x20}, {"@", 0},    {"f9", 0x78},   {"Fx", 0},
                                                 {"Menu", 0x5D},  {"`", 0xC0}, {":", 0},     {"[", 0xDB}};
    for (const auto& [name, vk] : names) EXPECT_EQ(virtualKeyFromKeyName(QString::fromUtf8(name)), vk) << name;
}

// Covers the text shown while only modifiers are held, then null events and two more key events.
TEST(HotkeyText, AModifierAloneShowsItsOwnName) {
    const std::tuple<int, Qt::KeyboardModifiers, const char*> cases[] = {
        // Qt flips the pressed modifier's own flag in the event's set: these
        // leave it empty, and the key alone names it.
        {Qt::Key_Shift, Qt::ShiftModifier, "Shift"},
        {Qt::Key_Control, Qt::ControlModifier, "Ctrl"},
        {Qt::Key_Meta, Qt::MetaModifier, "Win"},
        {Qt::Key_Alt, Qt::AltModifier, "Alt"},
        {Qt::Key_Control, Qt::NoModifier, "Ctrl"},
        {Qt::Key_Shift, Qt::NoModifier, "Shift"},
        {Qt::Key_Meta, Qt::NoModifier, "Win"},
        {Qt::Key_Alt, Qt::NoModifier, "Alt"},
        {Qt::Key_Meta, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, "Ctrl + Alt"},
        {Qt::Key_A, Qt::ControlModifier, ""},
    };
    // The modifiers in a row are what the event is built with, not what it reports. Meta with
    // Ctrl, Alt and Meta loses its own flag and shows "Ctrl + Alt", while Ctrl built with no flags
    // gains its own and shows "Ctrl". A isn't a modifier and gives an empty text.
    for (const auto& [key, modifiers, text] : cases) {
        const QKeyEvent event(QEvent::KeyPress, key, modifiers);
        EXPECT_EQ(modifierOnlyDisplayText(&event), QString::fromUtf8(text)) << std::hex << key;
    }
    EXPECT_EQ(modifierOnlyDisplayText(nullptr), QString());
    // A null event reads as Key_unknown, which shortcutTextFromKey refuses.
    EXPECT_EQ(keyOfEvent(nullptr), int(Qt::Key_unknown));
    const QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QString display = QStringLiteral("stale");
    QString normalized = QStringLiteral("stale");
    // Delete as a key event clears, so it returns true and empties the old content; as virtual key
    // 0x2E it gives a text instead.
    EXPECT_TRUE(shortcutTextFromKeyEvent(&del, &display, &normalized));
    EXPECT_TRUE(display.isEmpty() && normalized.isEmpty());
    const QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::AltModifier);
    // The same strings are used again right after clearing. F5 is no modifier key, so the event
    // reports Alt just as it was given.
    EXPECT_TRUE(shortcutTextFromKeyEvent(&f5, &display, &normalized));
    EXPECT_EQ(normalized, QStringLiteral("Alt+F5"));
}

// Every spelling a stored text may use for a named key, in any case.
TEST(HotkeyText, EachKeyAliasNormalizesToItsName) {
    // Has the same spellings as the alias table of the parser; a spelling added there needs a row
    // here to be covered.
    const std::pair<const char*, const char*> aliases[] = {
        {"left", "Left"},         {"right", "Right"},   {"up", "Up"},           {"down", "Down"},
        {"pgup", "PgUp"},         {"pageup", "PgUp"},   {"pgdn", "PgDn"},       {"pagedown", "PgDn"},
        {"home", "Home"},         {"end", "End"},       {"insert", "Insert"},   {"delete", "Delete"},
        {"backspace", "Backspace"}, {"enter", "Enter"}, {"return", "Enter"},    {"tab", "Tab"},
        {"esc", "Esc"},           {"escape", "Esc"},    {"capslock", "CapsLock"}, {"printscreen", "PrintScreen"},
        {"scrolllock", "ScrollLock"}, {"pause", "Pause"}, {"space", "Space"},
    };
    for (const auto& [alias, name] : aliases) {
        // The alias is put in capitals and the modifier in small letters, so "alt+PGUP" must give
        // "Alt+PgUp". This shows that neither part depends on case.
        EXPECT_EQ(normalizeShortcutText(QStringLiteral("alt+") + QString::fromUtf8(alias).toUpper()),
                  QStringLiteral("Alt+") + QString::fromUtf8(name))
            << alias;
    }
}

// Every key name a stored text may hold has its own virtual-key code.
TEST(HotkeyText, EachKeyNameHasItsVirtualKey) {
    // Repeats the lookup table's names and codes and adds names that are computed: "F2" gives
    // 0x71, "f10" gives 0x6F + 10 = 0x79, and "F" alone is the letter with code 0x46. "F1234" is
    // too long for a function key, and "G1" matches no rule, so both give 0.
    const std::pair<const char*, int> names[] = {
        {"+", 0xBB},      {"-", 0xBD},        {"=", 0xBB},           {",", 0xBC},          {".", 0xBE},
        {"/", 0xBF},      {"\\", 0xDC},       {";", 0xBA},           {"'", 0xDE},          {"[", 0xDB},
        {"]", 0xDD},      {"`", 0xC0},        {"Esc", 0x1B},         {"Escape", 0x1B},     {"Tab", 0x09},
        {"Space", 0x20},  {"Enter", 0x0D},    {"Return", 0x0D},      {"Backspace", 0x08},  {"Delete", 0x2E},
        {"Insert", 0x2D}, {"Home", 0x24},     {"End", 0x23},         {"PgUp", 0x21},       {"PageUp", 0x21},
        {"PgDn", 0x22},   {"PageDown", 0x22}, {"Left", 0x25},        {"Right", 0x27},      {"Up", 0x26},
        {"Down", 0x28},   {"CapsLock", 0x14}, {"PrintScreen", 0x2C}, {"ScrollLock", 0x91}, {"Pause", 0x13},
        {"Menu", 0x5D},   {"Vol+", 0xAF},     {"Vol-", 0xAE},        {"Mute", 0xAD},       {"Play", 0xB3},
        {"Stop", 0xB2},   {"Next", 0xB0},     {"Prev", 0xB1},        {"F2", 0x71},         {"F24", 0x87},
        {"f10", 0x79},    {"F", 0x46},         {"F1234", 0},          {"G1", 0},
    };
    // Several names may share a code, so the check runs from name to code only; the code can't
    // tell which spelling was used.
    for (const auto& [name, vk] : names) EXPECT_EQ(virtualKeyFromKeyName(QString::fromUtf8(name)), vk) << name;
}

}  // namespace
}  // namespace client_ui::keyboard
