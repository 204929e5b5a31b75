/*
 * Ties each terminal result to its fixed text and turns a received code and message back into one
 * enumerator. The readers bound the number, cast it, then compare the message with what the text
 * function gives for that same number, so one switch per result type serves both directions. A
 * pair that disagrees comes back as Unexpected.
 */
#include "shared/protocols/qz_pb/terminal_result_texts.h"

#include "shared/protocols/qz_pb/rpc_message.pb.h"

namespace qz_pb {

std::string_view checkEnvResultText(CheckEnvResult result) {
    switch (result) {
    case CheckEnvResult::Ok: return "ok";
    case CheckEnvResult::InvalidRequest: return "invalid_checkenv_request";
    case CheckEnvResult::DeviceLocked: return "device_locked";
    case CheckEnvResult::DeviceNotLoggedIn: return "device_not_logged_in";
    // Codes 3 and 4 share this text, so only the number tells them apart.
    case CheckEnvResult::DeviceNotLoggedInOther: return "device_not_logged_in";
    case CheckEnvResult::TerminalComponentUnavailable: return "terminal_component_unavailable";
    case CheckEnvResult::EnvironmentCheckFailed: return "environment_check_failed";
    case CheckEnvResult::Unexpected: break;
    }
    return {};
}

std::string_view renameSessionResultText(RenameSessionResult result) {
    switch (result) {
    case RenameSessionResult::Ok: return "ok";
    case RenameSessionResult::InvalidRequest: return "invalid_rename_request";
    case RenameSessionResult::SessionNotFound: return "session_not_found";
    case RenameSessionResult::SessionNameConflict: return "session_name_conflict";
    case RenameSessionResult::SessionEnded: return "session_ended";
    case RenameSessionResult::RenameFailed: return "rename_session_failed";
    case RenameSessionResult::Unexpected: break;
    }
    return {};
}

CheckEnvResult readCheckEnvResult(const CheckEnvResp& response) {
    const auto code = response.code();
    // Without this bound, code 7 with an empty message would match the empty fallback text and
    // come back as an enumerator with no name.
    if (code < 0 || code > 6) return CheckEnvResult::Unexpected;
    const auto result = static_cast<CheckEnvResult>(code);
    return response.message() == checkEnvResultText(result) ? result : CheckEnvResult::Unexpected;
}

RenameSessionResult readRenameSessionResult(const RenameSessionResp& response) {
    const auto code = response.code();
    // The upper bound has to follow the last enumerator: a new code 6 would be refused here until
    // it is raised.
    if (code < 0 || code > 5) return RenameSessionResult::Unexpected;
    const auto result = static_cast<RenameSessionResult>(code);
    return response.message() == renameSessionResultText(result) ? result : RenameSessionResult::Unexpected;
}

}  // namespace qz_pb
