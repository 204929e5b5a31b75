/*
 * Drives normalizeTerminalSessionName through tables of inputs and compares the whole returned
 * variant, so a wrong error code fails as surely as a wrong name. The first test covers each
 * outcome and the length limit with readable samples. The other two walk the edges of the refused
 * ranges and of the trimmed spaces, placing the code point under test between two letters or
 * around one.
 */
#include "shared/reporting/terminal_session_name.h"

#include <gtest/gtest.h>
#include <utf8.h>

namespace shared::reporting {
namespace {

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The two refused cases with a break or zero-width space at the end pin the order of the steps:
// were trimming to swallow them first, the name would come back shortened instead of refused.
TEST(TerminalSessionNameTest, NormalisesOrRefuses) {
    struct Case {
        const char* label;
        std::string input;
        std::variant<std::string, SessionNameError> expected;
    };
    const std::string cjk = "\xE4\xB8\xAD";  // U+4E2D
    const std::vector<Case> cases = {
        {"trimmed", "  build box  ", std::string("build box")},
        {"ideographic spaces only", repeat("\xE3\x80\x80", 3), SessionNameError::Empty},
        {"empty", "", SessionNameError::Empty},
        {"tab inside", "a\tb", SessionNameError::ForbiddenCharacter},
        {"zero-width space at end", "ab\xE2\x80\x8B", SessionNameError::ForbiddenCharacter},
        {"line break at end", "ab\n", SessionNameError::ForbiddenCharacter},
        {"40 cjk", repeat(cjk, 40), repeat(cjk, 40)},
        {"41 cjk", repeat(cjk, 41), SessionNameError::TooLong},
        {"40 letters and spaces around", " " + repeat("a", 40) + "\xC2\xA0", repeat("a", 40)},
        {"bad utf-8", "\xC3\x28", SessionNameError::InvalidUtf8},
        {"case and punctuation kept", "Dev-Box_1 (old)", std::string("Dev-Box_1 (old)")},
        {"ideographic, no-break and thin spaces trimmed", "\u3000\u00A0logs\u2009", std::string("logs")},
        {"delete", "a\x7F", SessionNameError::ForbiddenCharacter},
        {"c1 control", "a\u0085", SessionNameError::ForbiddenCharacter},
        {"soft hyphen", "a\u00ADb", SessionNameError::ForbiddenCharacter},
        {"right-to-left override", "a\u202Eb", SessionNameError::ForbiddenCharacter},
        {"byte order mark", "\uFEFFname", SessionNameError::ForbiddenCharacter},
        {"interlinear annotation", "a\uFFF9", SessionNameError::ForbiddenCharacter},
        {"40 emoji count as 40", repeat("\U0001F600", 40), repeat("\U0001F600", 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeTerminalSessionName(c.input), c.expected) << c.label;
    }
}

// utf8::append throws on a surrogate, so the tables below must hold valid code points only.
std::string utf8Of(char32_t c) {
    std::string out;
    utf8::append(c, std::back_inserter(out));
    return out;
}

// Both ends of each refused range, and the code points just outside it.
TEST(TerminalSessionNameTest, RefusesEachFormatAndControlRangeToItsEnds) {
    const char32_t refused[] = {0x01,   0x1F,   0x7F,   0x9F,   0xAD,   0x600,  0x603,  0x6DD,  0x70F,
                                0x17B4, 0x17B5, 0x200B, 0x200F, 0x202A, 0x202E, 0x2060, 0x2064, 0x206A,
                                0x206F, 0xFEFF, 0xFFF9, 0xFFFB};
    // The letters on both sides keep the code point away from the ends, so trimming cannot affect
    // the result.
    for (const char32_t c : refused) {
        EXPECT_EQ(normalizeTerminalSessionName("a" + utf8Of(c) + "b"), (std::variant<std::string, SessionNameError>(
                                                                           SessionNameError::ForbiddenCharacter)))
            << std::hex << static_cast<unsigned>(c);
    }
    // 0x200A, 0x2029, 0x202F and 0x205F are spaces that would be trimmed at an end; between two
    // letters they must stay, so the name comes back unchanged.
    const char32_t kept[] = {0x21,   0x7E,   0xA1,   0xAC,   0xAE,   0x5FF,  0x604,  0x6DC,  0x6DE,
                             0x70E,  0x710,  0x17B3, 0x17B6, 0x200A, 0x2010, 0x2029, 0x202F, 0x205F,
                             0x2065, 0x2069, 0x2070, 0xFEFE, 0xFF00, 0xFFF8, 0xFFFC};
    for (const char32_t c : kept) {
        const std::string name = "a" + utf8Of(c) + "b";
        EXPECT_EQ(normalizeTerminalSessionName(name), (std::variant<std::string, SessionNameError>(name)))
            << std::hex << static_cast<unsigned>(c);
    }
}

// Each space trimmed from the ends, and its neighbours that stay.
TEST(TerminalSessionNameTest, TrimsEachKindOfSpaceAndNoNeighbour) {
    // The 0x2000 to 0x200A range is sampled at both ends and in the middle; the other entries are
    // single code points.
    const char32_t trimmed[] = {0x20,   0xA0,   0x1680, 0x180E, 0x2000, 0x2005, 0x200A,
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t c : trimmed) {
        EXPECT_EQ(normalizeTerminalSessionName(utf8Of(c) + "x" + utf8Of(c)),
                  (std::variant<std::string, SessionNameError>(std::string("x"))))
            << std::hex << static_cast<unsigned>(c);
    }
    // Neighbours that are themselves refused, such as 0x200B after 0x200A or 0x2060 after 0x205F,
    // are left out: they would give ForbiddenCharacter, not an unchanged name.
    const char32_t kept[] = {0x21, 0xA1, 0x167F, 0x1681, 0x180D, 0x180F, 0x1FFF, 0x2027, 0x2030, 0x205E, 0x2FFF, 0x3001};
    for (const char32_t c : kept) {
        const std::string name = utf8Of(c) + "x" + utf8Of(c);
        EXPECT_EQ(normalizeTerminalSessionName(name), (std::variant<std::string, SessionNameError>(name)))
            << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace shared::reporting
