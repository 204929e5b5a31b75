#include "server_core/business/terminal/terminal_mux_cleanup_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;

// A stand-in multiplexer server: a copy of bash named like the installation's
// program, idling on a FIFO with "orvo-terminal-..." (or another name) as its
// first argument; run as the test user when the test runs as root, since
// root's processes are never touched.
class StaleMuxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        mux_ = dir_ / "tmux";
        installMux();
        fifo_ = dir_ / "idle";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0666), 0);
        ::chmod(fifo_.c_str(), 0666);
        if (::geteuid() == 0) {
            const auto user = orvo_test::ensureTestUser();
            ASSERT_TRUE(user);
            uid_ = *user;
        }
    }

    void installMux() {
        fs::copy_file("/bin/bash", mux_, fs::copy_options::overwrite_existing);
        fs::permissions(mux_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }

    // Replaces the program file, as an upgrade does: running copies now show
    // the old file as deleted.
    void replaceMux() {
        fs::remove(mux_);
        installMux();
    }

    std::unique_ptr<orvo_test::BackgroundProcess> startMux(const std::string& name, bool ignoreTerm,
                                                           bool asRoot = false) {
        const std::string script =
            std::string(ignoreTerm ? "trap '' TERM; " : "") + "exec 9<>\"$1\"; while :; do read -t 1 -u 9; done";
        std::vector<std::string> argv{mux_.string(), "-c", script, name, fifo_.string()};
        if (uid_ != 0 && !asRoot) {
            const std::string id = std::to_string(uid_);
            argv.insert(argv.begin(), {"setpriv", "--reuid", id, "--regid", id, "--clear-groups", "--"});
        }
        auto process = std::make_unique<orvo_test::BackgroundProcess>(argv);
        const std::string exe = "/proc/" + std::to_string(process->pid()) + "/exe";
        EXPECT_TRUE(orvo_test::waitFor([&] {
            std::error_code error;
            return fs::read_symlink(exe, error).string().starts_with(mux_.string());
        }));
        return process;
    }

    orvo_test::TempDir dir_{"orvo-mux-cleanup-"};
    fs::path mux_;
    fs::path fifo_;
    uid_t uid_ = 0;
};

TEST_F(StaleMuxFixture, EndsOnlyTheInstallationsTerminalServersOfDesktopUsers) {
    auto replacedSinceStart = startMux("orvo-terminal-1000-7", false);
    replaceMux();
    auto ignoresTerm = startMux("orvo-terminal-1000-8", true);
    auto otherServer = startMux("default", false);
    auto nearName = startMux("orvo-terminal", false);  // the prefix without its dash
    std::unique_ptr<orvo_test::BackgroundProcess> rootServer;
    if (::geteuid() == 0) rootServer = startMux("orvo-terminal-0-1", false, true);

    const MuxCleanupCount count = cleanupStaleMuxProcesses(mux_);

    EXPECT_EQ(count.found, 2);
    EXPECT_EQ(count.left, 0);
    EXPECT_FALSE(replacedSinceStart->running());
    EXPECT_FALSE(ignoresTerm->running());
    EXPECT_TRUE(otherServer->running());
    EXPECT_TRUE(nearName->running());
    if (rootServer) {
        EXPECT_TRUE(rootServer->running());
    }
}

TEST_F(StaleMuxFixture, NothingIsEndedWithoutAUsableProgram) {
    auto server = startMux("orvo-terminal-1000-9", false);
    const MuxCleanupCount count = cleanupStaleMuxProcesses({});
    EXPECT_EQ(count.found, 0);
    EXPECT_TRUE(server->running());
}

TEST(TerminateProcessIdentity, AReusedPidIsNeverSignalled) {
    orvo_test::BackgroundProcess sleeper({"sleep", "30"});
    ASSERT_TRUE(sleeper.running());
    // A start time the running process does not have: it counts as gone.
    EXPECT_TRUE(terminateProcessIdentity(static_cast<std::uint32_t>(sleeper.pid()), 1, ::geteuid()));
    EXPECT_TRUE(sleeper.running());
}

}  // namespace
}  // namespace host::business::terminal
