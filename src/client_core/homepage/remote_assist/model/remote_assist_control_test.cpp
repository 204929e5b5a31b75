#include "client_core/homepage/remote_assist/model/remote_assist_control.h"

#include <gtest/gtest.h>

namespace client_core::remote_assist {
namespace {

// The error kind a failed step shows: 1 an unreachable partner, 2 a refusal,
// 0 anything else; each refusal code counts only at the steps that give it.
TEST(RemoteAssistControlTest, ErrorKindsFollowTheStepAndTheCode) {
    using Stage = RemoteAssistControlStage;
    struct Case {
        Stage stage;
        int32_t code;
        int32_t kind;
    };
    const Case cases[] = {
        {Stage::ControlMode, kRemoteAssistInvalidPartner, 0},
        {Stage::ControlMode, kRemoteAssistRefused, 1},
        {Stage::ControlMode, 0, 1},
        {Stage::Confirmation, kRemoteAssistRefused, 2},
        {Stage::Confirmation, kRemoteAssistRefusedByPartner, 2},
        {Stage::Confirmation, kRemoteAssistInvalidPartner, 0},
        {Stage::Confirmation, kRemoteAssistWrongCode, 0},
        {Stage::ConnectByCode, kRemoteAssistRefused, 2},
        {Stage::ConnectByCode, kRemoteAssistRefusedByPartner, 0},
        {Stage::ConnectByCode, kRemoteAssistWrongCode, 0},
        {Stage::Connected, kRemoteAssistRefused, 0},
        {Stage::TimedOut, kRemoteAssistRefused, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remoteAssistErrorKind(static_cast<int32_t>(c.stage), c.code), c.kind)
            << static_cast<int>(c.stage) << "/" << c.code;
    }
}

// The status the command line reads for each state.
TEST(RemoteAssistControlTest, EachStateHasItsPublicStatus) {
    using State = RemoteAssistControlState;
    const std::pair<State, int32_t> cases[] = {
        {State::Idle, 0},      {State::QueryingControlMode, 3}, {State::WaitingVerifyCode, 2},
        {State::ConnectingByCode, 3}, {State::WaitingConfirmation, 2}, {State::Connected, 5},
        {State::Failed, 6},
    };
    for (const auto& [state, status] : cases) {
        EXPECT_EQ(publicControlStatus(state), status) << static_cast<int>(state);
    }
}

}  // namespace
}  // namespace client_core::remote_assist
