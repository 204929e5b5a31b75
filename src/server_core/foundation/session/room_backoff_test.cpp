#include "server_core/foundation/session/room_backoff.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace foundation {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// Restarts inside the 30 s window; the random base offered is never used
// there.
constexpr int32_t kUnusedBase = 3;

std::vector<int32_t> delaysOf(RoomBackoff& backoff, const std::vector<bool>& resets, int64_t nowNs) {
    std::vector<int32_t> delays;
    for (bool reset : resets) delays.push_back(backoff.computeRestart(reset, kUnusedBase, nowNs).delaySec);
    return delays;
}

TEST(RoomBackoffTest, LostRoomStartsAtTheBaseOnlyOnceCredentialsAreOld) {
    RoomBackoff backoff;
    // No credentials yet: the window counts as expired.
    EXPECT_TRUE(backoff.isWindowExpired(true, 100 * kSecond));
    EXPECT_TRUE(backoff.isWindowExpired(true, kSecond)) << "however soon after the clock's start";
    EXPECT_FALSE(backoff.isWindowExpired(false, 100 * kSecond));
    RoomBackoff::Restart first = backoff.computeRestart(true, 3, 100 * kSecond);
    EXPECT_EQ(first.delaySec, 3);
    EXPECT_EQ(first.attempt, 1);
    EXPECT_EQ(first.elapsedSec, -1);

    // Lost 10 s after fresh credentials: twice the delay, the count goes on.
    backoff.credentialsReceived(200 * kSecond);
    EXPECT_FALSE(backoff.isWindowExpired(true, 210 * kSecond));
    RoomBackoff::Restart second = backoff.computeRestart(true, 0, 210 * kSecond);
    EXPECT_EQ(second.delaySec, 6);
    EXPECT_EQ(second.attempt, 2);
    EXPECT_EQ(second.elapsedSec, 10);

    // Credentials 30 s old: a reset starts over at the base.
    EXPECT_TRUE(backoff.isWindowExpired(true, 230 * kSecond));
    RoomBackoff::Restart again = backoff.computeRestart(true, 2, 230 * kSecond);
    EXPECT_EQ(again.delaySec, 2);
    EXPECT_EQ(again.attempt, 1);
}

TEST(RoomBackoffTest, DelaySequences) {
    struct Case {
        const char* name;
        std::vector<bool> resets;  // one restart each, with or without reset
        bool doubleBeforeLast;     // a failed back-off request before the last
        std::vector<int32_t> delays;
    };
    const Case cases[] = {
        {"fresh losses from no delay", {true, true, true, true}, false, {1, 2, 4, 8}},
        {"re-armed timer keeps the delay", {true, true, false, false}, false, {1, 2, 2, 2}},
        {"failed back-off request doubles", {true, true, false}, true, {1, 2, 4}},
        {"doubling from no delay", {false}, true, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomBackoff backoff;
        backoff.credentialsReceived(100 * kSecond);
        std::vector<bool> head(c.resets.begin(), c.resets.end() - 1);
        std::vector<int32_t> delays = delaysOf(backoff, head, 101 * kSecond);
        if (c.doubleBeforeLast) backoff.doubleDelay();
        delays.push_back(backoff.computeRestart(c.resets.back(), kUnusedBase, 101 * kSecond).delaySec);
        EXPECT_EQ(delays, c.delays);
    }
}

TEST(RoomBackoffTest, CeilingBoundsTheDelay) {
    RoomBackoff backoff;
    backoff.credentialsReceived(kSecond);
    int32_t delay = 0;
    for (int i = 0; i < 12; ++i) delay = backoff.computeRestart(true, 0, 2 * kSecond).delaySec;
    EXPECT_EQ(delay, 300);

    EXPECT_FALSE(backoff.adoptCeiling(0));
    EXPECT_FALSE(backoff.adoptCeiling(-1));
    EXPECT_FALSE(backoff.adoptCeiling(300));
    EXPECT_TRUE(backoff.adoptCeiling(8));
    backoff.doubleDelay();
    EXPECT_EQ(backoff.computeRestart(false, 0, 2 * kSecond).delaySec, 8);
}

TEST(RoomBackoffTest, AVeryLargeCeilingFromTheBackendHoldsTheDelayAtTheCeiling) {
    RoomBackoff backoff;
    backoff.credentialsReceived(kSecond);
    ASSERT_TRUE(backoff.adoptCeiling(std::numeric_limits<int32_t>::max()));
    int32_t previous = 0;
    for (int i = 0; i < 40; ++i) {
        const int32_t delay = backoff.computeRestart(true, 0, 2 * kSecond).delaySec;
        ASSERT_GE(delay, previous) << "restart " << i;
        previous = delay;
    }
    EXPECT_EQ(previous, std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace foundation
