#include "server_core/business/terminal/terminal_credential_linux.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/test_user.h"

namespace host::business::terminal {
namespace {

// Against the machine's own PAM stack (service "other", pam_unix) with a
// test user whose password is set for the test.
TEST(TerminalCredential, ThePamStackDecides) {
    if (::geteuid() != 0) GTEST_SKIP() << "sets a user's password and reads the shadow file";
    const auto uid = orvo_test::ensureTestUser("orvotermpw");
    ASSERT_TRUE(uid);
    const std::string user = orvo_test::testUserName("orvotermpw");
    ASSERT_EQ(orvo_test::runProcess({"chpasswd"}, {.standardInput = user + ":Corr3ct-horse\n"}).exitCode, 0);

    struct Case {
        std::string password;
        bool accepted;
        const char* error;
    };
    const Case cases[] = {
        {"Corr3ct-horse", true, ""},
        {"wrong", false, kCredentialPasswordError},
        {std::string("Corr3ct-horse\0x", 15), false, kCredentialPasswordError},
    };
    for (const Case& c : cases) {
        std::string name;
        std::string error;
        EXPECT_EQ(verifyUserCredential(*uid, c.password, name, error), c.accepted) << c.password;
        EXPECT_EQ(error, c.error) << c.password;
        EXPECT_EQ(name, user);
    }
    std::string name;
    std::string error;
    EXPECT_FALSE(verifyUserCredential(4000000000u, "x", name, error));
    EXPECT_EQ(error, kCredentialNativeUnavailable) << "no such account";
}

}  // namespace
}  // namespace host::business::terminal
