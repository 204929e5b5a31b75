#pragma once

// Records of the remote-assistance control path: a request to reach a
// partner's device, the results of its steps, the window request of a
// success and the status the command line reads. Plain values.

#include <cstdint>
#include <string>

#include "client_core/connection/video_session_options.h"

namespace client_core::remote_assist {

enum class RemoteAssistControlAction : int32_t { Start = 0, SubmitVerifyCode = 1, Cancel = 2 };
enum class RemoteAssistControlSource : int32_t {
    RemoteAssistPage = 0,
    FavoriteDevice = 1,
    CommandLine = 2,
    Unspecified = 3
};
enum class RemoteAssistControlState : int32_t {
    Idle = 0,
    QueryingControlMode = 1,
    WaitingVerifyCode = 2,
    ConnectingByCode = 3,
    WaitingConfirmation = 4,
    Connected = 5,
    Failed = 6,
};
enum class RemoteAssistControlStage : int32_t {
    ControlMode = 1,
    Confirmation = 2,
    ConnectByCode = 3,
    Connected = 4,
    TimedOut = 5,
};

// Backend codes with a meaning of their own.
inline constexpr int32_t kRemoteAssistTimedOut = 118;
inline constexpr int32_t kRemoteAssistFailed = 119;
inline constexpr int32_t kRemoteAssistWrongCode = 1131;
inline constexpr int32_t kRemoteAssistCodeNeeded = 1133;
inline constexpr int32_t kRemoteAssistConfirmationNeeded = 1136;
inline constexpr int32_t kRemoteAssistInvalidPartner = 1130;
inline constexpr int32_t kRemoteAssistRefused = 1134;
inline constexpr int32_t kRemoteAssistRefusedByPartner = 1135;
inline constexpr const char kRemoteAssistTimedOutMessage[] = "Remote assist verification timed out";

struct RemoteAssistControlRequestData {
    int32_t action = static_cast<int32_t>(RemoteAssistControlAction::Start);
    int32_t source = static_cast<int32_t>(RemoteAssistControlSource::Unspecified);
    std::string remoteAssistId;
    std::string verifyCode;
};

struct RemoteAssistControlResultReadyEvent {
    std::string remoteAssistId;
    int32_t source = static_cast<int32_t>(RemoteAssistControlSource::Unspecified);
    int32_t stage = static_cast<int32_t>(RemoteAssistControlStage::TimedOut);
    int32_t code = 0;
    std::string message;
};

struct RemoteAssistControlWindowRequestData {
    std::string remoteAssistId;
    int32_t source = static_cast<int32_t>(RemoteAssistControlSource::Unspecified);
    std::string verifyCode;
    VideoSessionOptions options;
};

// `state` is the public status value: 2 verifying, 3 connecting,
// 5 connected, 6 failed.
struct RemoteAssistControlStatus {
    std::string remoteAssistId;
    int32_t state = 0;
    std::string startedAt;
    int32_t errorCode = 0;
    std::string errorMessage;
    std::string finishedAt;
};

// The public status value of an entry state; 0 for Idle (never listed).
int32_t publicControlStatus(RemoteAssistControlState state);

// How a failed step reads to the user: 1 the id is wrong or assistance is
// not allowed, 2 the partner declined, 0 any other failure.
int32_t remoteAssistErrorKind(int32_t stage, int32_t code);

// The current time as "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string currentUtcTimestamp();

}  // namespace client_core::remote_assist
