#include "server_core/foundation/session/controlled_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace foundation {
namespace {

TEST(ControlledStateTest, RegistrationFailuresRetryTwiceThenGiveUpAndIdentityRejectionTakesANewIdentity) {
    ControlledState state;
    state.setDeviceInitialized(true);
    // Code 1006 asks for a new identity only while retries remain.
    EXPECT_EQ(state.decideInitFailure(1006), 1);
    EXPECT_EQ(state.decideInitFailure(500), 0);
    EXPECT_EQ(state.decideInitFailure(1006), 2);
    EXPECT_FALSE(state.isDeviceInitialized());
    EXPECT_EQ(state.decideInitFailure(500), 0) << "giving up starts the count anew";
    state.setDeviceInitialized(true);
    EXPECT_EQ(state.decideInitFailure(500), 0) << "a registration resets the count";
    EXPECT_EQ(state.decideInitFailure(500), 0);
    EXPECT_EQ(state.decideInitFailure(500), 2);
}

TEST(ControlledStateTest, RegistrationIsDueWhenForcedUnregisteredOrOnANewDay) {
    ControlledState state;
    EXPECT_TRUE(state.needsDeviceInit(false, "2026-12-17"));
    state.setDeviceInitialized(true);
    state.setLastInitDate("2026-12-17");
    EXPECT_FALSE(state.needsDeviceInit(false, "2026-12-17"));
    EXPECT_TRUE(state.needsDeviceInit(true, "2026-12-17"));
    EXPECT_TRUE(state.needsDeviceInit(false, "2026-12-18"));
    // A logout drops the levels, not the registration.
    state.setLoggedIn(false);
    EXPECT_EQ(state.sessionPhase(), SessionPhase::None);
    EXPECT_FALSE(state.needsDeviceInit(false, "2026-12-17"));
}

TEST(ControlledStateTest, UnattendedRetriesWaitThreeSecondsSixtyTimesThenThirty) {
    ControlledState state;
    std::vector<int32_t> delays;
    for (int i = 0; i < 62; ++i) delays.push_back(state.nextAutoStartRetryDelaySec());
    EXPECT_EQ(delays[0], 3);
    EXPECT_EQ(delays[59], 3);
    EXPECT_EQ(delays[60], 30);
    EXPECT_EQ(delays[61], 30);
}

TEST(ControlledStateTest, TheRoomCreatedNoticeWaitsForCredentialsAndALostRoomForgetsIt) {
    ControlledState state;
    EXPECT_FALSE(state.queryRoomCreatedForIpc());
    EXPECT_TRUE(state.markRoomCreatedNotified()) << "the GUI asked before";
    EXPECT_FALSE(state.markRoomCreatedNotified()) << "and hears it once";
    EXPECT_TRUE(state.queryRoomCreatedForIpc());
    state.applyRoomState(0);
    EXPECT_FALSE(state.queryRoomCreatedForIpc());
}

}  // namespace
}  // namespace foundation
