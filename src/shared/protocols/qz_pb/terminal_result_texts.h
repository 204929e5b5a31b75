#pragma once

#include <cstdint>
#include <string_view>

namespace qz_pb {

class CheckEnvResp;
class RenameSessionResp;

// The terminal answers report each result twice, as a number and as a fixed
// text. A reader accepts a number only together with its own text; any other
// pair is an unexpected failure. Pure; any thread.

enum class CheckEnvResult : std::int32_t {
    Ok = 0,
    InvalidRequest = 1,
    DeviceLocked = 2,
    DeviceNotLoggedIn = 3,
    // Never produced by orvo_server; accepted from other peers and kept
    // apart from code 3.
    DeviceNotLoggedInOther = 4,
    TerminalComponentUnavailable = 5,
    EnvironmentCheckFailed = 6,
    Unexpected = -1,
};

enum class RenameSessionResult : std::int32_t {
    Ok = 0,
    InvalidRequest = 1,
    SessionNotFound = 2,
    SessionNameConflict = 3,
    SessionEnded = 4,
    RenameFailed = 5,
    Unexpected = -1,
};

// The text that goes with a code; empty for a code outside the table.
std::string_view checkEnvResultText(CheckEnvResult result);
std::string_view renameSessionResultText(RenameSessionResult result);

// Unexpected unless code and message form one row of the table.
CheckEnvResult readCheckEnvResult(const CheckEnvResp& response);
RenameSessionResult readRenameSessionResult(const RenameSessionResp& response);

}  // namespace qz_pb
