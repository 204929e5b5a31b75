#include "server_core/business/terminal/terminal_credential_linux.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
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

// The check in a child of its own mount namespace, where the service's PAM
// stack is `stack` (bind-mounted over /etc/pam.d/other): "accepted" or the
// error word.
std::string checkWithStack(const std::string& stack, uid_t uid, const std::string& password) {
    const orvo_test::TempDir dir;
    const std::string config = (dir.path() / "other").string();
    std::ofstream(config) << stack;
    int result[2];
    if (::pipe(result) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string answer = "namespace failed";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(config.c_str(), "/etc/pam.d/other", nullptr, MS_BIND, nullptr) == 0) {
            std::string name;
            std::string error;
            answer = verifyUserCredential(uid, password, name, error) ? "accepted" : error;
        }
        (void)!::write(result[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

// A stack that asks many password prompts in one conversation: each is
// answered with the password up to 32 messages; a longer conversation, or
// an empty one, is refused whole, so it fails the check.
TEST(TerminalCredential, TheConversationAnswersUpTo32Messages) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounts a PAM stack of its own";
    const auto uid = orvo_test::ensureTestUser("orvotermpw");
    ASSERT_TRUE(uid);
    struct Case {
        int prompts;
        const char* password;
        const char* answer;
        const char* last = nullptr;  // the style of the last message, when not a prompt
    };
    const Case cases[] = {
        {1, "Corr3ct-horse", "accepted"},
        {32, "Corr3ct-horse", "accepted"},
        {32, "wrong", kCredentialPasswordError},
        {33, "Corr3ct-horse", kCredentialPasswordError},
        {0, "Corr3ct-horse", kCredentialPasswordError},
        // An error or information text beside the prompts is read and passed.
        {3, "Corr3ct-horse", "accepted", "3"},
        {3, "Corr3ct-horse", "accepted", "4"},
        // A visible prompt, a style PAM does not know or a missing message
        // ends the conversation after the password was already answered.
        {3, "Corr3ct-horse", kCredentialPasswordError, "2"},
        {3, "Corr3ct-horse", kCredentialPasswordError, "9"},
        {3, "Corr3ct-horse", kCredentialPasswordError, "null"},
    };
    // A stack's line is split at blanks: the module is named through a link
    // in a folder of the test's own, whose path has none wherever the build
    // tree lies.
    const orvo_test::TempDir modules;
    const std::string module = (modules.path() / "pam_orvo_prompts.so").string();
    std::filesystem::create_symlink(std::filesystem::path(ORVO_BINARY_DIR) / ORVO_TEST_PAM_PROMPTS_MODULE_IN_BUILD, module);
    for (const Case& c : cases) {
        const std::string stack = "auth required " + module + " prompts=" + std::to_string(c.prompts) +
                                  " password=Corr3ct-horse" + (c.last ? std::string(" last=") + c.last : "") +
                                  "\naccount required " + module + "\n";
        EXPECT_EQ(checkWithStack(stack, *uid, c.password), c.answer)
            << c.prompts << " prompts, " << c.password << ", last " << (c.last ? c.last : "prompt");
    }
}

}  // namespace
}  // namespace host::business::terminal
