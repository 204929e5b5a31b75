#include "shared/reporting/terminal_session_name.h"

#include <gtest/gtest.h>

namespace shared::reporting {
namespace {

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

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

}  // namespace
}  // namespace shared::reporting
