/*
 * Stateless helpers that turn a control attempt's state, stage and backend code into the small
 * numbers shown outside, and stamp times as text; they touch no shared data.
 */
#include "client_core/homepage/remote_assist/model/remote_assist_control.h"

#include <ctime>

namespace client_core::remote_assist {

// Several states share a value: a control-mode query and a connection by code both read as 3.
int32_t publicControlStatus(RemoteAssistControlState state) {
    switch (state) {
        case RemoteAssistControlState::QueryingControlMode:
        case RemoteAssistControlState::ConnectingByCode:
            return 3;
        case RemoteAssistControlState::WaitingVerifyCode:
        case RemoteAssistControlState::WaitingConfirmation:
            return 2;
        case RemoteAssistControlState::Connected:
            return 5;
        case RemoteAssistControlState::Failed:
            return 6;
        case RemoteAssistControlState::Idle:
            break;
    }
    return 0;
}

// The stage matters as much as the code: 1135 gives 2 at Confirmation but 0 at ConnectByCode.
int32_t remoteAssistErrorKind(int32_t stage, int32_t code) {
    switch (static_cast<RemoteAssistControlStage>(stage)) {
        case RemoteAssistControlStage::ControlMode:
            return code == kRemoteAssistInvalidPartner ? 0 : 1;
        case RemoteAssistControlStage::Confirmation:
            return code == kRemoteAssistRefused || code == kRemoteAssistRefusedByPartner ? 2 : 0;
        case RemoteAssistControlStage::ConnectByCode:
            return code == kRemoteAssistRefused ? 2 : 0;
        default:
            return 0;
    }
}

std::string currentUtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local struct, so concurrent callers share no static buffer.
    gmtime_r(&now, &utc);
    char text[32];
    // The text takes 20 characters, well within the 32 bytes.
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace client_core::remote_assist
