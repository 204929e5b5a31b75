#include "shared/business/business_api/zrb_login.h"

#include <gtest/gtest.h>

namespace shared::business_api {
namespace {

// The generation moves with every change of identity and only then: a
// request that saw one generation may clear the user only while it holds.
TEST(ZrbLoginStateTest, TheGenerationMovesOnlyWhenTheIdentityChanges) {
    ZrbLogin login;
    login.setUserIdentity("t", "u");
    EXPECT_EQ(login.snapshot().generation, 1u);
    login.setUserIdentity("t", "u");
    EXPECT_EQ(login.snapshot().generation, 1u) << "the same user again";
    login.setUserIdentity("t2", "u");
    login.setUserIdentity("t2", "u2");
    EXPECT_EQ(login.snapshot().generation, 3u) << "a new token, then a new user id";

    login.setGuestIdentity("g", "gid");
    LoginSnapshot now = login.snapshot();
    EXPECT_EQ(now.generation, 4u);
    EXPECT_EQ(now.userToken, "");
    EXPECT_EQ(now.userId, "");
    EXPECT_EQ(now.guestToken, "g");
    login.setGuestIdentity("g", "gid");
    EXPECT_EQ(login.snapshot().generation, 4u) << "the same guest again";
    login.setGuestIdentity("g", "gid2");
    EXPECT_EQ(login.snapshot().generation, 5u);
    login.setUserIdentity("", "");
    now = login.snapshot();
    EXPECT_EQ(now.generation, 6u) << "no user, but the guest goes";
    EXPECT_EQ(now.guestId, "");
    login.setGuestIdentity("", "");
    EXPECT_EQ(login.snapshot().generation, 6u) << "nothing at all, twice";

    login.setUserIdentity("t", "u");
    const LoginSnapshot before = login.clearUserIdentity();
    EXPECT_EQ(before.userId, "u");
    EXPECT_EQ(login.snapshot().generation, 8u);
    EXPECT_EQ(login.clearUserIdentity().generation, 8u);
    EXPECT_EQ(login.snapshot().generation, 8u) << "nothing left to clear";
}

TEST(ZrbLoginStateTest, AUserIsClearedOnlyWhileTheExpiredOneIsCurrent) {
    ZrbLogin login;
    login.setUserIdentity("t", "u");
    const std::uint64_t generation = login.snapshot().generation;
    const struct {
        const char* what;
        const char* token;
        const char* userId;
        std::uint64_t generation;
    } refused[] = {
        {"another token", "t2", "u", generation},  {"another user", "t", "u2", generation},
        {"an older generation", "t", "u", generation - 1}, {"a newer generation", "t", "u", generation + 1},
        {"no token", "", "u", generation},         {"no user", "t", "", generation},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(login.clearUserIdentityIfCurrent(r.token, r.userId, r.generation)) << r.what;
        EXPECT_EQ(login.userId(), "u") << r.what;
    }
    EXPECT_TRUE(login.clearUserIdentityIfCurrent("t", "u", generation));
    EXPECT_EQ(login.userId(), "");
    EXPECT_EQ(login.snapshot().generation, generation + 1);
    EXPECT_FALSE(login.clearUserIdentityIfCurrent("t", "u", generation + 1)) << "already cleared";

    ZrbLogin guest;
    guest.setUserIdentity("t", "u");
    guest.setGuestIdentity("", "");
    EXPECT_EQ(guest.userId(), "") << "a guest identity, even an empty one, replaces the user";
    EXPECT_EQ(guest.snapshot().generation, 2u);
    // Half a user (only a token, or only an id) is replaced by an empty guest too.
    for (const auto& [token, userId] : {std::pair{"t", ""}, std::pair{"", "u"}}) {
        ZrbLogin half;
        half.setUserIdentity(token, userId);
        half.setGuestIdentity("", "");
        const LoginSnapshot after = half.snapshot();
        EXPECT_EQ(after.userToken, "") << token << "/" << userId;
        EXPECT_EQ(after.userId, "") << token << "/" << userId;
        EXPECT_EQ(after.generation, 2u) << token << "/" << userId;

        // The same for half a guest and an empty user.
        ZrbLogin halfGuest;
        halfGuest.setGuestIdentity(token, userId);
        halfGuest.setUserIdentity("", "");
        const LoginSnapshot cleared = halfGuest.snapshot();
        EXPECT_EQ(cleared.guestToken, "") << token << "/" << userId;
        EXPECT_EQ(cleared.guestId, "") << token << "/" << userId;
        EXPECT_EQ(cleared.generation, 2u) << token << "/" << userId;
    }

    ZrbLogin empty;
    EXPECT_FALSE(empty.clearUserIdentityIfCurrent("", "", 0)) << "no identity is never current";
}

}  // namespace
}  // namespace shared::business_api
