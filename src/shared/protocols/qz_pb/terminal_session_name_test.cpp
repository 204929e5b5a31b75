/*
 * Checks session name normalization against a table of accepted, trimmed and refused inputs, then
 * checks that the terminal result readers accept a code only with its matching text. Each table
 * row is independent, and a failure prints the row's name or its code and message.
 */
#include "shared/protocols/qz_pb/terminal_session_name.h"
#include "shared/protocols/qz_pb/terminal_result_texts.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/rpc_message.pb.h"

namespace qz_pb {
namespace {

// An expected value of nullopt means the name is refused, which differs from an accepted name that
// is empty; the latter never occurs in the table.
struct NameCase {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
};

// Repeats a whole UTF-8 sequence, so the count is in characters and not in bytes; a count of zero
// gives an empty string.
std::string repeat(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

TEST(QzPbTerminalSessionName, RefusesAndTrims) {
    // The length rows separate code points from bytes: 40 emoji take 160 bytes and still pass,
    // while 41 ASCII letters fail at 41 bytes. In the malformed row, C3 announces a two-byte
    // sequence but 28 is no continuation byte, so the name is refused before anything is decoded.
    const NameCase cases[] = {
        {"plain", "build", "build"},
        {"inner_space_kept", "my shell", "my shell"},
        {"trimmed_ascii_space", "  logs  ", "logs"},
        {"trimmed_ideographic_and_nbsp", "\u3000\u00A0logs\u2009", "logs"},
        {"forty_code_points", repeat("\u00E4", 40), repeat("\u00E4", 40)},
        {"forty_after_trim", " " + repeat("a", 40) + " ", repeat("a", 40)},
        {"forty_one_code_points", repeat("a", 41), std::nullopt},
        {"only_white_space", " \u3000 ", std::nullopt},
        {"empty", "", std::nullopt},
        {"tab_inside", "a\tb", std::nullopt},
        {"newline_at_end", "name\n", std::nullopt},
        {"delete", "a\x7F", std::nullopt},
        {"c1_control", "a\u0085", std::nullopt},
        {"soft_hyphen", "a\u00ADb", std::nullopt},
        {"zero_width_space", "a\u200Bb", std::nullopt},
        {"right_to_left_override", "a\u202Eb", std::nullopt},
        {"byte_order_mark", "\uFEFFname", std::nullopt},
        {"interlinear_annotation", "a\uFFF9", std::nullopt},
        {"invalid_utf8", std::string("a\xC3\x28", 3), std::nullopt},
        {"emoji_counts_once", repeat("\U0001F600", 40), repeat("\U0001F600", 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeTerminalSessionName(c.input), c.expected) << c.name;
    }
}

TEST(QzPbTerminalResultTexts, NumberCountsOnlyWithItsText) {
    struct CheckEnvCase {
        int code;
        const char* message;
        CheckEnvResult expected;
    };
    // The two rows for code 2 differ only in an underscore against a space, which shows that the
    // text is compared exactly. Codes 3 and 4 carry the same text and must still give different
    // results.
    const CheckEnvCase checkCases[] = {
        {0, "ok", CheckEnvResult::Ok},
        {2, "device_locked", CheckEnvResult::DeviceLocked},
        {2, "device locked", CheckEnvResult::Unexpected},
        {3, "device_not_logged_in", CheckEnvResult::DeviceNotLoggedIn},
        {4, "device_not_logged_in", CheckEnvResult::DeviceNotLoggedInOther},
        {1, "invalid_checkenv_request", CheckEnvResult::InvalidRequest},
        {5, "terminal_component_unavailable", CheckEnvResult::TerminalComponentUnavailable},
        {6, "environment_check_failed", CheckEnvResult::EnvironmentCheckFailed},
        {0, "", CheckEnvResult::Unexpected},
        {7, "ok", CheckEnvResult::Unexpected},
        {-1, "", CheckEnvResult::Unexpected},
    };
    for (const auto& c : checkCases) {
        CheckEnvResp response;
        response.set_code(c.code);
        response.set_message(c.message);
        EXPECT_EQ(readCheckEnvResult(response), c.expected) << c.code << " " << c.message;
    }

    struct RenameCase {
        int code;
        const char* message;
        RenameSessionResult expected;
    };
    // Code 3 with the text of code 2 fails the text comparison, while code 6 fails the range check
    // before its text is looked at.
    const RenameCase renameCases[] = {
        {0, "ok", RenameSessionResult::Ok},
        {1, "invalid_rename_request", RenameSessionResult::InvalidRequest},
        {2, "session_not_found", RenameSessionResult::SessionNotFound},
        {3, "session_name_conflict", RenameSessionResult::SessionNameConflict},
        {4, "session_ended", RenameSessionResult::SessionEnded},
        {5, "rename_session_failed", RenameSessionResult::RenameFailed},
        {3, "session_not_found", RenameSessionResult::Unexpected},
        {6, "ok", RenameSessionResult::Unexpected},
    };
    for (const auto& c : renameCases) {
        RenameSessionResp response;
        response.set_code(c.code);
        response.set_message(c.message);
        EXPECT_EQ(readRenameSessionResult(response), c.expected) << c.code << " " << c.message;
    }
}

}  // namespace
}  // namespace qz_pb
