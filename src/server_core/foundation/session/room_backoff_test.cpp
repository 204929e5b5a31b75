#include "server_core/foundation/session/room_backoff.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(RoomBackoffTest, LostRoomStartsAtTheBaseAndDoublesUpToTheCeiling) {
    RoomBackoff backoff;
    RoomBackoff::Restart first = backoff.computeRestart(true, 3, 100 * kSecond);
    EXPECT_EQ(first.delaySec, 3);
    EXPECT_EQ(first.attempt, 1);
    EXPECT_EQ(first.elapsedSec, -1);

    // A second loss 10 s after fresh credentials doubles the delay.
    backoff.credentialsReceived(200 * kSecond);
    RoomBackoff::Restart second = backoff.computeRestart(true, 5, 210 * kSecond);
    EXPECT_EQ(second.delaySec, 6);
    EXPECT_EQ(second.attempt, 2);
    EXPECT_EQ(second.elapsedSec, 10);

    int32_t delay = 0;
    for (int i = 0; i < 10; ++i) delay = backoff.computeRestart(false, 1, 211 * kSecond).delaySec;
    EXPECT_EQ(delay, 300);

    // Credentials 40 s old: a reset starts again at the base.
    RoomBackoff::Restart again = backoff.computeRestart(true, 2, 250 * kSecond);
    EXPECT_EQ(again.delaySec, 2);
    EXPECT_EQ(again.attempt, 1);
}

TEST(RoomBackoffTest, CeilingFromTheBackend) {
    RoomBackoff backoff;
    EXPECT_FALSE(backoff.adoptCeiling(0));
    EXPECT_FALSE(backoff.adoptCeiling(300));
    EXPECT_TRUE(backoff.adoptCeiling(8));
    backoff.computeRestart(true, 5, kSecond);
    EXPECT_EQ(backoff.computeRestart(false, 5, kSecond).delaySec, 8);
}

}  // namespace
}  // namespace foundation
