#include "cli_terminal_answer.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(TerminalAnswer, ReadsCodeAndMessageOnlyWhenTheyHaveTheirTypes) {
    struct Case {
        const char* payload;
        bool object;
        std::optional<int> code;
        std::optional<std::string> message;
        bool messageMalformed;
    };
    const Case cases[] = {
        {R"({"code":0,"message":"ok"})", true, 0, "ok", false},
        {R"({"code":401})", true, 401, std::nullopt, false},
        {R"({"code":-2147483648,"message":""})", true, INT32_MIN, "", false},
        {R"({"code":2147483647})", true, INT32_MAX, std::nullopt, false},
        {R"({"code":2147483648})", true, std::nullopt, std::nullopt, false},
        // Above the signed 64-bit range: would wrap to -1 read as signed.
        {R"({"code":18446744073709551615})", true, std::nullopt, std::nullopt, false},
        {R"({"code":18446744071562067968})", true, std::nullopt, std::nullopt, false},
        {R"({"code":1.5,"message":5})", true, std::nullopt, std::nullopt, true},
        {R"({"code":"0","message":null})", true, std::nullopt, std::nullopt, true},
        {R"([{"code":0}])", false, std::nullopt, std::nullopt, false},
        {R"({"code":0)", false, std::nullopt, std::nullopt, false},
        {"", false, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto answer = readTerminalAnswer(c.payload);
        ASSERT_EQ(answer.has_value(), c.object);
        if (!answer) continue;
        EXPECT_EQ(answer->code, c.code);
        EXPECT_EQ(answer->message, c.message);
        EXPECT_EQ(answer->messageMalformed, c.messageMalformed);
    }
}

TerminalSessionItem session(std::uint32_t id, std::string name, std::string state) {
    TerminalSessionItem item;
    item.sessionId = id;
    item.name = std::move(name);
    item.state = std::move(state);
    item.shell = "bash";
    return item;
}

TEST(TerminalAnswer, ResumePicksTheNamedOrOnlyLiveSession) {
    const std::vector<TerminalSessionItem> one{session(7, "work", "detached"), session(8, "old", "exited")};
    const std::vector<TerminalSessionItem> two{session(7, "work", "running"), session(9, "play", "detached")};
    struct Case {
        const char* what;
        const std::vector<TerminalSessionItem>& items;
        std::string name;
        int code;
        std::uint32_t sessionId;
    };
    const std::vector<TerminalSessionItem> none;
    const Case cases[] = {
        {"only live one", one, "", 0, 7},
        {"named live one", two, "play", 0, 9},
        {"named one has ended", one, "old", 106, 0},
        {"named one unknown", two, "other", 106, 0},
        {"several live, no name", two, "", 125, 0},
        {"nothing live", none, "", 124, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumeCandidate chosen = chooseResumeCandidate(c.items, c.name);
        EXPECT_EQ(chosen.code, c.code);
        EXPECT_EQ(chosen.sessionId, c.sessionId);
        EXPECT_EQ(chosen.shell, c.code == 0 ? "bash" : "");
    }
}

TEST(TerminalAnswer, PrintableTextHasNoControlCharactersAndIsBounded) {
    const std::pair<std::string, std::string> cases[] = {
        {"  bad\x1b[2Jline\n\x7f ", "bad?[2Jline??"},
        {std::string("a\0b", 3), "a?b"},
        {"a\x1f b~\x7f", "a? b~?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(256, 'a')},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printableAnswerText(text), shown) << text;
}

}  // namespace
}  // namespace cli
