#include "server_core/business/terminal/terminal_rename_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace host::business::terminal {
namespace {

struct Expected {
    int code;
    std::string message;
    std::string category;
};

void expectAnswer(const RenameAnswer& answer, const Expected& expected) {
    EXPECT_EQ(answer.code, expected.code) << expected.category;
    EXPECT_EQ(answer.message, expected.message) << expected.category;
    EXPECT_EQ(answer.category, expected.category);
}

// Each refusal and each commit outcome has its own code on the wire; the
// controller tells them apart by it.
TEST(TerminalRenameAnswerTest, EachRefusalAndOutcomeHasItsCode) {
    const std::pair<RenameBeginError, Expected> refusals[] = {
        {RenameBeginError::InvalidName, {1, "invalid_rename_request", "name"}},
        {RenameBeginError::NotFound, {2, "session_not_found", "not_found"}},
        {RenameBeginError::SessionEnded, {4, "session_ended", "session_ended"}},
        {RenameBeginError::NameConflict, {3, "session_name_conflict", "name_conflict"}},
        {RenameBeginError::InProgress, {5, "rename_session_failed", "in_progress"}},
        {RenameBeginError::Unchanged, {0, "ok", "unchanged"}},
    };
    for (const auto& [error, expected] : refusals) expectAnswer(answerForRefusal(error), expected);

    const std::pair<RenameCommitResult, Expected> commits[] = {
        {RenameCommitResult::Applied, {0, "ok", "committed"}},
        {RenameCommitResult::Stale, {5, "rename_session_failed", "stale"}},
        {RenameCommitResult::NotFound, {2, "session_not_found", "not_found"}},
        {RenameCommitResult::SessionEnded, {4, "session_ended", "session_ended"}},
        {static_cast<RenameCommitResult>(9), {5, "rename_session_failed", "stale"}},
    };
    for (const auto& [result, expected] : commits) expectAnswer(answerForCommit(result), expected);
}

}  // namespace
}  // namespace host::business::terminal
