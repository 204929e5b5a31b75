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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeTerminalSessionName(c.input), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace shared::reporting
