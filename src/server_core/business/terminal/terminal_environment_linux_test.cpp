#include "server_core/business/terminal/terminal_environment_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;

fs::path copyTmux(const orvo_test::TempDir& dir, const std::string& name, fs::perms mode) {
    const fs::path target = dir / name;
    fs::copy_file("/usr/bin/tmux", target);
    fs::permissions(target, mode);
    return target;
}

TEST(TerminalEnvironment, OnlyARootOwnedUnwritableProgramIsTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the candidate programs";
    const auto user = orvo_test::ensureTestUser();
    ASSERT_TRUE(user);
    orvo_test::TempDir dir("orvo-mux-trust-");
    const auto rwxr_xr_x = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const fs::path trusted = copyTmux(dir, "tmux", rwxr_xr_x);
    const fs::path groupWritable = copyTmux(dir, "tmux-gw", rwxr_xr_x | fs::perms::group_write);
    const fs::path worldWritable = copyTmux(dir, "tmux-ow", rwxr_xr_x | fs::perms::others_write);
    const fs::path notExecutable = copyTmux(dir, "tmux-nx", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path userOwned = copyTmux(dir, "tmux-user", rwxr_xr_x);
    ASSERT_EQ(::chown(userOwned.c_str(), *user, *user), 0);
    fs::create_symlink(trusted, dir / "link-ok");
    fs::create_symlink(groupWritable, dir / "link-gw");
    fs::create_directory(dir / "folder");

    struct Case {
        fs::path configured;
        fs::path expected;
    };
    const Case cases[] = {
        {trusted, trusted},
        {dir / "link-ok", trusted},
        {groupWritable, {}},
        {worldWritable, {}},
        {notExecutable, {}},
        {userOwned, {}},
        {dir / "link-gw", {}},
        {dir / "folder", {}},
        {dir / "missing", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveOrvoMuxExecutable(c.configured), c.expected) << c.configured;
    }
    EXPECT_EQ(resolveOrvoMuxExecutable("/usr/bin/tmux"), fs::canonical("/usr/bin/tmux"));
}

// Runs `check` with descriptor 0 free, so that the first descriptor it opens
// is 0; afterwards 0 is whatever it was before.
template <typename Check>
auto withDescriptorZeroFree(Check check) {
    const int saved = ::dup(0);
    ::close(0);
    const auto result = check();
    const bool zeroLeftOpen = ::fcntl(0, F_GETFD) != -1;
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    } else {
        ::close(0);
    }
    EXPECT_FALSE(zeroLeftOpen) << "a descriptor the check opened was left open";
    return result;
}

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "runs the probe as another user";
        const auto user = orvo_test::ensureTestUser();
        ASSERT_TRUE(user);
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if (previous != nullptr) previous_ = previous;
        ::setenv("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(*user).c_str(), 1);
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        if (previous_) ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = dir_.writeFile(name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return path;
    }

    orvo_test::TempDir dir_{"orvo-mux-probe-"};
    std::optional<std::string> previous_;
};

TEST_F(ProbeTest, RunsTheVersionQueryAsTheDesktopUser) {
    EXPECT_EQ(probeTerminalEnvironment("/usr/bin/tmux"), 0);
    EXPECT_EQ(probeTerminalEnvironment(script("fails", "exit 1")), 1);
    EXPECT_EQ(probeTerminalEnvironment(script("killed", "kill -KILL $$")), 1) << "a query ended by a signal";
    EXPECT_EQ(probeTerminalEnvironment(script("asuser", "[ \"$(id -u)\" != 0 ] || exit 1")), 0)
        << "the query never runs as root";
    EXPECT_EQ(probeTerminalEnvironment(""), 1);
    EXPECT_EQ(probeTerminalEnvironment(dir_ / "missing"), 1);

    EXPECT_EQ(withDescriptorZeroFree([] { return probeTerminalEnvironment("/usr/bin/tmux"); }), 0)
        << "/dev/null opened as descriptor 0";

    // Waited out, the query would end well (0): 2 says it was given up.
    const fs::path pidFile = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "hangs.pid";
    fs::remove(pidFile);
    EXPECT_EQ(probeTerminalEnvironment(script("hangs", "echo $$ > " + pidFile.string() + "; sleep 20")), 2);
    // The killed query is reaped before the probe answers, not left a zombie.
    const pid_t query = static_cast<pid_t>(std::stol(orvo_test::readFile(pidFile)));
    errno = 0;
    EXPECT_EQ(::waitpid(query, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the given-up query is still unreaped";
    fs::remove(pidFile);

    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(probeTerminalEnvironment("/usr/bin/tmux"), 2) << "no desktop user";
}

TEST(TerminalEnvironment, StatusRulesAndAnswer) {
    struct Case {
        int probe;
        bool loggedIn;
        bool locked;
        TerminalEnvironmentStatus expected;
    };
    const Case cases[] = {
        {0, true, false, {0, "ok"}},
        {0, true, true, {2, "device_locked"}},
        {0, false, true, {3, "device_not_logged_in"}},
        {1, false, true, {5, "terminal_component_unavailable"}},
        {2, true, false, {6, "environment_check_failed"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalEnvironmentStatus(c.probe, c.loggedIn, c.locked), c.expected) << c.probe;
    }
    const qz_pb::Message answer = makeCheckEnvResponse(1, {5, "terminal_component_unavailable"});
    ASSERT_TRUE(answer.has_rpc_response());
    EXPECT_EQ(answer.rpc_response().response_header().request_id(), 1);
    EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().code(), 5);
    EXPECT_EQ(answer.rpc_response().terminal_check_env_resp().message(), "terminal_component_unavailable");
}

TEST(TerminalEnvironment, ShellsAndPseudoTerminals) {
    EXPECT_TRUE(isPtyAvailable());
    EXPECT_TRUE(withDescriptorZeroFree(isPtyAvailable)) << "a pseudo-terminal opened as descriptor 0";
    for (const char* allowed : {"bash", "zsh"}) EXPECT_TRUE(isShellAllowed(allowed)) << allowed;
    for (const char* refused : {"sh", "Bash", "/bin/bash", "", "bash "}) EXPECT_FALSE(isShellAllowed(refused)) << refused;

    const bool hasZsh = ::access("/usr/bin/zsh", X_OK) == 0;
    EXPECT_EQ(chooseShell(std::nullopt), std::optional<std::string>("bash"));
    EXPECT_EQ(chooseShell(std::string("bash")), std::optional<std::string>("bash"));
    EXPECT_EQ(chooseShell(std::string("zsh")), hasZsh ? std::optional<std::string>("zsh") : std::nullopt);
    EXPECT_EQ(chooseShell(std::string("powershell")), std::nullopt);
}

}  // namespace
}  // namespace host::business::terminal
