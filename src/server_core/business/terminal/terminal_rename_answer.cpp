#include "server_core/business/terminal/terminal_rename_answer.h"

namespace host::business::terminal {

RenameAnswer answerForRefusal(RenameBeginError error) {
    switch (error) {
        case RenameBeginError::InvalidName:
            return {1, "invalid_rename_request", "name"};
        case RenameBeginError::NotFound:
            return {2, "session_not_found", "not_found"};
        case RenameBeginError::SessionEnded:
            return {4, "session_ended", "session_ended"};
        case RenameBeginError::NameConflict:
            return {3, "session_name_conflict", "name_conflict"};
        case RenameBeginError::InProgress:
            return {5, "rename_session_failed", "in_progress"};
        case RenameBeginError::Unchanged:
            break;
    }
    return {0, "ok", "unchanged"};
}

RenameAnswer answerForCommit(RenameCommitResult result) {
    switch (result) {
        case RenameCommitResult::Applied:
            return {0, "ok", "committed"};
        case RenameCommitResult::Stale:
            return {5, "rename_session_failed", "stale"};
        case RenameCommitResult::NotFound:
            return {2, "session_not_found", "not_found"};
        case RenameCommitResult::SessionEnded:
            return {4, "session_ended", "session_ended"};
    }
    return {5, "rename_session_failed", "stale"};
}

}  // namespace host::business::terminal
