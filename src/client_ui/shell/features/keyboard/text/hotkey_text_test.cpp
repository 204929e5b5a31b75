// The texts of key combinations: tables of typed and stored forms, key
// events, virtual keys and key names against their expected texts.
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace client_ui::keyboard {
namespace {

struct TextCase {
    const char* input;
    const char* normalized;
    const char* display;
};

TEST(HotkeyText, NormalizesAndFormatsTypedAndStoredTexts) {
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
        {"", "", ""},
        {"   ", "", ""},
        {"Ctrl+Alt+", "", ""},
    };
    for (const TextCase& c : cases) {
        const QString normalized = normalizeShortcutText(QString::fromUtf8(c.input));
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.input;
        EXPECT_EQ(formatShortcutForDisplay(QString::fromUtf8(c.input)), QString::fromUtf8(c.display)) << c.input;
        EXPECT_EQ(normalizeShortcutText(normalized), normalized) << "not stable: " << c.input;
    }
}

TEST(HotkeyText, KeyCodesGiveBothForms) {
    struct KeyCase {
        int key;
        int modifiers;
        bool produced;
        const char* display;
        const char* normalized;
    };
    const KeyCase cases[] = {
        {Qt::Key_Equal, Qt::ShiftModifier, true, "+", "+"},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, true, "Ctrl + +", "Ctrl++"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, true, "Ctrl + Alt + \u2190", "Ctrl+Alt+Left"},
        {Qt::Key_L, Qt::MetaModifier, true, "Win + L", "Meta+L"},
        {Qt::Key_F13, 0, true, "F13", "F13"},
        {Qt::Key_Control, Qt::ControlModifier, false, "", ""},
        {Qt::Key_unknown, 0, false, "", ""},
    };
    for (const KeyCase& c : cases) {
        QString display = QStringLiteral("stale");
        QString normalized = QStringLiteral("stale");
        EXPECT_EQ(shortcutTextFromKey(c.key, c.modifiers, &display, &normalized), c.produced) << c.key;
        EXPECT_EQ(display, QString::fromUtf8(c.display)) << c.key;
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.key;
    }

    QString display;
    QString normalized;
    const QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(shortcutTextFromKeyEvent(&backspace, &display, &normalized));
    EXPECT_TRUE(display.isEmpty() && normalized.isEmpty());
    const QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(shortcutTextFromKeyEvent(&shift, &display, &normalized));
    EXPECT_FALSE(shortcutTextFromKeyEvent(nullptr, &display, &normalized));
    EXPECT_EQ(modifierOnlyDisplayText(&shift), QStringLiteral("Shift"));
    // Qt flips the pressed modifier's own flag in the event's set.
    const QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(modifierOnlyDisplayText(&ctrl), QStringLiteral("Win"));
}

TEST(HotkeyText, VirtualKeysGiveBothForms) {
    struct VkCase {
        int vk;
        bool ctrl, alt, shift, meta;
        bool produced;
        const char* normalized;
    };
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

TEST(HotkeyText, ChecksAndKeyNames) {
    EXPECT_EQ(validateShortcutText(QStringLiteral("F5")), kShortcutUsable);
    EXPECT_EQ(validateShortcutText(QStringLiteral("Ctrl+A")), kShortcutUsable);
    EXPECT_EQ(validateShortcutText(QStringLiteral("A")), kShortcutKeyWithoutModifier);
    EXPECT_EQ(validateShortcutText(QStringLiteral("F13")), kShortcutKeyWithoutModifier);
    EXPECT_EQ(validateShortcutText(QString()), kShortcutNoKey);
    EXPECT_EQ(validateShortcutText(QStringLiteral("Ctrl+")), kShortcutNoKey);

    const std::pair<const char*, int> names[] = {{"a", 0x41},    {"ESC", 0x1B}, {"f24", 0x87}, {"F25", 0},
                                                 {"+", 0xBB},    {"=", 0xBB},   {"Win", 0},    {"PageDown", 0x22},
                                                 {"Vol+", 0xAF}, {"\\", 0xDC},  {"", 0},       {"F0", 0}};
    for (const auto& [name, vk] : names) EXPECT_EQ(virtualKeyFromKeyName(QString::fromUtf8(name)), vk) << name;

    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_D, Qt::MetaModifier | Qt::ControlModifier));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_D, 0));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_Backspace, Qt::ControlModifier));
    EXPECT_FALSE(isValidFunctionShortcut(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_F5, 0));
    EXPECT_TRUE(isValidFunctionShortcut(Qt::Key_Backslash, Qt::ControlModifier));
    EXPECT_TRUE(isFunctionKeyName(QStringLiteral("F12")));
    EXPECT_FALSE(isFunctionKeyName(QStringLiteral("f5")));
}

}  // namespace
}  // namespace client_ui::keyboard
