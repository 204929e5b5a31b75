/*
 * Checks that a result is accepted only when code and message belong to the same row, and that
 * values outside the table have no text. The first test fills real protobuf responses from two
 * case tables and passes them to the readers; the second calls the text functions directly. Both
 * tables hold matching pairs, mismatched pairs and codes just outside the range.
 */
#include "shared/protocols/qz_pb/terminal_result_texts.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/rpc_message.pb.h"

namespace qz_pb {
namespace {

TEST(QzPbTerminalResultTexts, NumberCountsOnlyWithItsText) {
    struct CheckEnvCase {
        int code;
        const char* message;
        CheckEnvResult expected;
    };
    // The rows with 7 and an empty message matter most: the text for 7 is empty too, so the texts
    // agree and only the range check refuses the pair. Code 0 with no message is what a blank
    // response reads as, and it must not pass for Ok.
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
        {7, "", CheckEnvResult::Unexpected},
        {-1, "", CheckEnvResult::Unexpected},
        {-2, "", CheckEnvResult::Unexpected},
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
    // Code 3 with the text of code 2 shows that two values, each valid alone, are still refused
    // together.
    const RenameCase renameCases[] = {
        {0, "ok", RenameSessionResult::Ok},
        {1, "invalid_rename_request", RenameSessionResult::InvalidRequest},
        {2, "session_not_found", RenameSessionResult::SessionNotFound},
        {3, "session_name_conflict", RenameSessionResult::SessionNameConflict},
        {4, "session_ended", RenameSessionResult::SessionEnded},
        {5, "rename_session_failed", RenameSessionResult::RenameFailed},
        {3, "session_not_found", RenameSessionResult::Unexpected},
        {6, "ok", RenameSessionResult::Unexpected},
        {6, "", RenameSessionResult::Unexpected},
        {0, "", RenameSessionResult::Unexpected},
        {-1, "", RenameSessionResult::Unexpected},
        {-2, "", RenameSessionResult::Unexpected},
    };
    for (const auto& c : renameCases) {
        RenameSessionResp response;
        response.set_code(c.code);
        response.set_message(c.message);
        EXPECT_EQ(readRenameSessionResult(response), c.expected) << c.code << " " << c.message;
    }
}

TEST(QzPbTerminalResultTexts, UnexpectedHasNoText) {
    EXPECT_EQ(checkEnvResultText(CheckEnvResult::Unexpected), "");
    EXPECT_EQ(renameSessionResultText(RenameSessionResult::Unexpected), "");
    // The cast makes a value one past the last named code, which takes the path after the switch.
    EXPECT_EQ(checkEnvResultText(static_cast<CheckEnvResult>(7)), "");
    EXPECT_EQ(renameSessionResultText(static_cast<RenameSessionResult>(6)), "");
}

}  // namespace
}  // namespace qz_pb
