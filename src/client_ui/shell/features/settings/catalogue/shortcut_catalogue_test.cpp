// The shortcut catalogue, the reserved combinations and the clash search.
#include "client_ui/shell/features/settings/catalogue/shortcut_catalogue.h"

#include <gtest/gtest.h>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"

namespace client_ui::settings {
namespace {

// Row positions count here, not just the set of rows: a shortcut inserted in the middle of the
// catalogue shifts every index after it and breaks these checks.
TEST(ShortcutCatalogue, DefaultRowsFollowTheCatalogue) {
    const QList<FunctionShortcutItem> rows = defaultFunctionShortcutItems();
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows[0].actionId, QStringLiteral("lock_unlock_mouse"));
    EXPECT_EQ(rows[0].keys, QStringLiteral("Ctrl+Alt+Enter"));
    EXPECT_EQ(rows[7].actionId, QStringLiteral("boss_key"));
    // Rows 6 to 13, boss_key at 7 among them, start unbound, so the default and the current
    // binding must both be empty. The streamed i names the failing row.
    for (int i = 6; i <= 13; ++i) EXPECT_TRUE(rows[i].defaultKeys.isEmpty() && rows[i].keys.isEmpty()) << i;
    EXPECT_EQ(rows[16].keys, QStringLiteral("Ctrl+\\"));
    EXPECT_EQ(rows[17].actionId, QStringLiteral("toggle_view_pen"));
    for (const FunctionShortcutItem& row : rows) EXPECT_FALSE(row.name.isEmpty()) << row.actionId.toStdString();
}

// The settings read the catalogue whenever they open; a read before the
// edition's texts are switched must not fix the names for later reads.
TEST(ShortcutCatalogue, NamesFollowTheEditionsTexts) {
    // This first read has to come before the English texts are set up; without it, names kept from
    // an earlier read would go unnoticed by the second check.
    EXPECT_EQ(defaultFunctionShortcutItems().first().name, QStringLiteral("使用被控端鼠标/解锁鼠标"));
    const ui_text::testing::EnglishUiTexts english;
    EXPECT_EQ(defaultFunctionShortcutItems().first().name, QStringLiteral("Use remote mouse / Release mouse"));
}

TEST(ShortcutCatalogue, ReservedCombinationsInAnyAcceptedForm) {
    // The list mixes letter case and aliases such as Cmd, Control and Escape, so a plain string
    // comparison against one spelling would fail.
    for (const char* text : {"Alt+Tab", "alt+tab", "Win+D", "Cmd+L", "ctrl+alt+delete", "Control+Shift+Escape"})
        EXPECT_TRUE(isReservedSystemShortcut(QString::fromUtf8(text))) << text;
    // Near misses: a reserved key with another modifier, a neighbouring function key, no keys, and
    // a modifier on its own.
    for (const char* text : {"Ctrl+Tab", "Alt+F5", "", "Meta"})
        EXPECT_FALSE(isReservedSystemShortcut(QString::fromUtf8(text))) << text;
}

TEST(ShortcutCatalogue, ClashSearchOrderSkipsAndNormalizes) {
    // Two controller pairs and one function pair share the same keys, so the id returned shows
    // which list and which entry was reached first. The third pair is empty for the last check.
    const ShortcutPairs controllers{{controllerShortcutId(0), QStringLiteral("Ctrl+Alt+F")},
                                    {controllerShortcutId(1), QStringLiteral("Ctrl+Alt+F")},
                                    {controllerShortcutId(2), QString()}};
    const ShortcutPairs functions{{QStringLiteral("toggle_fullscreen"), QStringLiteral("Ctrl+Alt+F")},
                                  {QStringLiteral("toggle_view_mode"), QStringLiteral("Alt+Shift+V")}};

    // The controller list first, the first hit wins, case and aliases ignored.
    ShortcutConflict c = findShortcutConflict(QStringLiteral("control+option+f"), controllers, functions, {}, {});
    EXPECT_EQ(c.kind, ShortcutConflict::ControllerShortcut);
    EXPECT_EQ(c.id, QStringLiteral("controller_0"));
    // Skipping controller_0 passes over that one pair and not the whole list, so the search goes
    // on to controller_1.
    c = findShortcutConflict(QStringLiteral("ctrl+alt+f"), controllers, functions, QStringLiteral("controller_0"), {});
    EXPECT_EQ(c.id, QStringLiteral("controller_1"));
    // The function list only without a controller hit.
    c = findShortcutConflict(QStringLiteral("alt+shift+v"), controllers, functions, {}, {});
    EXPECT_EQ(c.kind, ShortcutConflict::FunctionShortcut);
    EXPECT_EQ(c.id, QStringLiteral("toggle_view_mode"));
    // The one pair that matches is the skipped one, which is how rebinding a shortcut to its own
    // keys stays free of a clash.
    c = findShortcutConflict(QStringLiteral("Alt+Shift+V"), {}, functions, {}, QStringLiteral("toggle_view_mode"));
    EXPECT_EQ(c.kind, ShortcutConflict::None);
    // An empty text never clashes, not even with an empty stored one.
    c = findShortcutConflict(QString(), controllers, functions, {}, {});
    EXPECT_EQ(c.kind, ShortcutConflict::None);
    EXPECT_TRUE(c.id.isEmpty());
}

// The order of the names matters as well, since the settings tab indexes its key symbols by
// position in this list.
TEST(ShortcutCatalogue, MacKeyNamesAndDefaultMapping) {
    EXPECT_EQ(macModifierKeyNames(), (QStringList{"Command", "Option", "Control"}));
    const MacKeyMapping mapping = defaultMacKeyMapping();
    EXPECT_EQ(mapping.winKey, QStringLiteral("Command"));
    EXPECT_EQ(mapping.altKey, QStringLiteral("Option"));
    EXPECT_EQ(mapping.ctrlKey, QStringLiteral("Control"));
}

}  // namespace
}  // namespace client_ui::settings
