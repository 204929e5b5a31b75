#include "shared/terminal/terminal_names.h"

#include <gtest/gtest.h>

namespace host::business::terminal {
namespace {

TEST(TerminalNames, ControlEndpointNeedsAShortAlphanumericSessionId) {
    EXPECT_EQ(muxControlEndpointNameFor(1000, "c2"), "orvo-terminal-1000-c2");
    EXPECT_EQ(muxControlEndpointNameFor(0, std::string(64, 'a')), "orvo-terminal-0-" + std::string(64, 'a'));
    EXPECT_EQ(muxControlEndpointNameFor(7, "09AZaz"), "orvo-terminal-7-09AZaz");
    for (const std::string& bad : std::vector<std::string>{"", "c-2", "c 2", "c/2", std::string(65, 'a'), std::string("c\0", 2),
                                                           "c:", "c@", "c[", "c`", "c{"}) {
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

std::string utf8Of(char32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// Each end of every refused range is refused, and the code points right
// outside the ranges are kept; white space is trimmed at both ends of each
// of its ranges and kept inside a name.
TEST(TerminalNames, DisplayNameRangeEnds) {
    for (const char32_t refused : {0x00, 0x1F, 0x7F, 0x9F, 0xAD, 0x600, 0x603, 0x6DD, 0x70F, 0x17B4, 0x17B5, 0x200B,
                                   0x200F, 0x202A, 0x202E, 0x2060, 0x2064, 0x206A, 0x206F, 0xFEFF, 0xFFF9, 0xFFFB}) {
        EXPECT_EQ(normalizeSessionDisplayName("a" + utf8Of(refused) + "b"), DisplayNameResult(DisplayNameError::ForbiddenCharacter))
            << std::hex << static_cast<unsigned>(refused);
    }
    for (const char32_t kept : {0x7E, 0xAC, 0xAE, 0x5FF, 0x604, 0x6DC, 0x6DE, 0x70E, 0x710, 0x17B3, 0x17B6, 0x2010,
                                0x2029, 0x205F, 0x2065, 0x2069, 0x2070, 0xFEFE, 0xFF00, 0xFFF8, 0xFFFC}) {
        const std::string name = "a" + utf8Of(kept) + "b";
        EXPECT_EQ(normalizeSessionDisplayName(name), DisplayNameResult(name)) << std::hex << static_cast<unsigned>(kept);
    }
    for (const char32_t space : {0x20, 0xA0, 0x1680, 0x180E, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        const std::string s = utf8Of(space);
        EXPECT_EQ(normalizeSessionDisplayName(s + "a" + s + "b" + s), DisplayNameResult("a" + s + "b"))
            << std::hex << static_cast<unsigned>(space);
    }
    for (const char32_t notSpace : {0x21, 0xA1, 0x167F, 0x1681, 0x180D, 0x180F, 0x1FFF, 0x2027, 0x2030,
                                    0x205E, 0x2FFF, 0x3001}) {
        const std::string s = utf8Of(notSpace);
        EXPECT_EQ(normalizeSessionDisplayName(s + "a" + s), DisplayNameResult(s + "a" + s))
            << std::hex << static_cast<unsigned>(notSpace);
    }
}

}  // namespace
}  // namespace host::business::terminal
