#include "shared/terminal/terminal_names.h"

#include <gtest/gtest.h>

namespace host::business::terminal {
namespace {

TEST(TerminalNames, ControlEndpointNeedsAShortAlphanumericSessionId) {
    EXPECT_EQ(muxControlEndpointNameFor(1000, "c2"), "orvo-terminal-1000-c2");
    EXPECT_EQ(muxControlEndpointNameFor(0, std::string(64, 'a')), "orvo-terminal-0-" + std::string(64, 'a'));
    for (const std::string& bad : std::vector<std::string>{"", "c-2", "c 2", "c/2", std::string(65, 'a'), std::string("c\0", 2)}) {
        EXPECT_EQ(muxControlEndpointNameFor(1000, bad), "") << bad;
    }
}

TEST(TerminalNames, TmuxArgumentsStartWithTheSocketAndConfig) {
    EXPECT_EQ(tmuxSocketName("s"), "orvo-terminal-s");
    EXPECT_EQ(tmuxSocketName(""), "orvo-terminal-");
    EXPECT_EQ(tmuxBaseArguments("/h/.config/orvo/orvo-mux/orvo-mux.conf", "s"),
              (std::vector<std::string>{"-L", "orvo-terminal-s", "-f", "/h/.config/orvo/orvo-mux/orvo-mux.conf"}));
}

TEST(TerminalNames, DisplayNameNormalisation) {
    const std::string ideograph = "\xE5\xAD\x97";  // U+5B57
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += ideograph;
    const std::string ideographicSpace = "\xE3\x80\x80";
    const std::string nbsp = "\xC2\xA0";
    const std::string lineSeparator = "\xE2\x80\xA8";
    struct Case {
        std::string input;
        DisplayNameResult expected;
    };
    const Case cases[] = {
        {"  work  ", std::string("work")},
        {"   ", DisplayNameError::Empty},
        {"", DisplayNameError::Empty},
        {"work\t", DisplayNameError::ForbiddenCharacter},
        {"a\xE2\x80\x8B" "b", DisplayNameError::ForbiddenCharacter},
        {"a\xC2\x85" "b", DisplayNameError::ForbiddenCharacter},
        {"\xEF\xBB\xBFname", DisplayNameError::ForbiddenCharacter},
        {forty, forty},
        {forty + ideograph, DisplayNameError::TooLong},
        {ideographicSpace + forty, forty},
        {"a" + nbsp + "b", "a" + nbsp + "b"},
        {nbsp + "ab" + lineSeparator, std::string("ab")},
        {"a" + lineSeparator + "b", "a" + lineSeparator + "b"},
        {"ab\xFF", DisplayNameError::InvalidUtf8},
        {"\t\xFF", DisplayNameError::InvalidUtf8},
        {"\xC0\xAF", DisplayNameError::InvalidUtf8},      // overlong '/'
        {"\xED\xA0\x80", DisplayNameError::InvalidUtf8},  // surrogate
        {"\xF4\x90\x80\x80", DisplayNameError::InvalidUtf8},
        {"--visible-attach", std::string("--visible-attach")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeSessionDisplayName(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace host::business::terminal
