#include "client_core/homepage/remote_assist/model/remote_assist_control.h"

#include <ctime>

namespace client_core::remote_assist {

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

std::string currentUtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace client_core::remote_assist
