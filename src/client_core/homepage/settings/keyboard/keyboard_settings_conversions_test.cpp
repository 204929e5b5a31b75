#include "client_core/homepage/settings/keyboard/keyboard_settings_conversions.h"

#include <gtest/gtest.h>

namespace client_core::settings {
namespace {

TEST(KeyboardSettingsConversionsTest, CustomisedShortcutsRoundTrip) {
    const std::vector<FunctionShortcutRow> rows = {
        {"fullscreen", "Ctrl+F", "Ctrl+F"},
        {"quit", "Ctrl+Q", ""},
        {"screenshot", "Ctrl+P", "Alt+P"},
        {"screenshot", "Ctrl+P", "Alt+S"},
    };
    const CustomizedShortcuts customized = customizedFunctionShortcuts(rows);
    EXPECT_EQ(customized, (CustomizedShortcuts{{"quit", ""}, {"screenshot", "Alt+S"}}));
    EXPECT_TRUE(customizedFunctionShortcuts({{"a", "x", "x"}}).empty());

    const auto applied = applyFunctionShortcuts({{"quit", ""}, {"gone", "Ctrl+G"}}, rows);
    EXPECT_EQ(applied[0].currentShortcut, "Ctrl+F");
    EXPECT_EQ(applied[1].currentShortcut, "") << "an empty customised value counts";
    EXPECT_EQ(applied[2].currentShortcut, "Ctrl+P");
    for (const auto& row : applyFunctionShortcuts({}, rows)) EXPECT_EQ(row.currentShortcut, row.defaultShortcut);
}

TEST(KeyboardSettingsConversionsTest, StringListsAsJson) {
    const std::vector<std::string> list = {"Command", "Option", "\xc3\xa9"};
    EXPECT_EQ(encodeStringList(list), "[\"Command\",\"Option\",\"\xc3\xa9\"]");
    EXPECT_EQ(decodeStringList(encodeStringList(list)), list);
    EXPECT_EQ(encodeStringList({}), "[]");
    EXPECT_EQ(encodeStringList({"a\xff"}), "[\"a\xef\xbf\xbd\"]") << "bad UTF-8 never throws";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"(["a",1,["b"],null,"c",{"d":1}])", {"a", "c"}},
        {R"({"a":"b"})", {}},
        {"null", {}},
        {"[\"a\"", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(decodeStringList(text), expected) << text;
}

}  // namespace
}  // namespace client_core::settings
