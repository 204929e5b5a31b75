/*
 * Checks how far a failed read reaches: a text failure closes the whole command, a boolean failure
 * only costs that one member.
 */
#include "server_core/foundation/session/gui_command_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace foundation {
namespace {

TEST(GuiCommandFieldsTest, TheFirstUnreadableTextEndsTheCommand) {
    GuiCommandFields fields(R"({"name":"x","count":5,"flag":true,"none":null})");
    ASSERT_TRUE(fields.valid());
    std::string text;
    EXPECT_TRUE(fields.readText("count", text));
    EXPECT_EQ(text, "5");
    // The member exists, but null counts as unreadable.
    EXPECT_FALSE(fields.readText("none", text));
    EXPECT_FALSE(fields.valid());
    // "name" holds a proper string, so only the earlier failure can explain this one.
    EXPECT_FALSE(fields.readText("name", text)) << "a later read fails too";
    bool flag = false;
    std::string error;
    EXPECT_FALSE(fields.readBool("flag", flag, error));

    // "[]" is valid JSON and still refused, because only an object can carry members.
    for (const char* payload : {"[]", "not json", ""}) EXPECT_FALSE(GuiCommandFields(payload).valid()) << payload;
}

TEST(GuiCommandFieldsTest, AnUnreadableBooleanLeavesTheOtherMembersReadable) {
    GuiCommandFields fields(R"({"name":"x","flag":"yes","on":true,"off":false})");
    bool flag = false;
    std::string error;
    EXPECT_TRUE(fields.readBool("on", flag, error)) << error;
    EXPECT_TRUE(flag);
    EXPECT_TRUE(fields.readBool("off", flag, error)) << error;
    EXPECT_FALSE(flag);
    flag = true;
    // Lenient reading has limits: the text "yes" is not accepted as a boolean.
    EXPECT_FALSE(fields.readBool("flag", flag, error));
    EXPECT_NE(error.find("'flag'"), std::string::npos) << error;
    EXPECT_FALSE(fields.readBool("missing", flag, error));
    EXPECT_NE(error.find("'missing'"), std::string::npos) << error;
    std::string text;
    EXPECT_TRUE(fields.readText("name", text));
    EXPECT_EQ(text, "x");
}

}  // namespace
}  // namespace foundation
