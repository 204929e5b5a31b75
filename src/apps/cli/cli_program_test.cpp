// orvo-cli as a program: which stream a refused or answered command line
// goes to, and where a user's log and crash database go when the
// installation's folder is not theirs to write in.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using orvo_test::ProcessOptions;
using orvo_test::runProcess;

constexpr uid_t kNobody = 65534;

std::string cliPath() { return std::string(ORVO_BINARY_DIR) + "/bin/orvo-cli"; }

// True when `folder` holds at least one log file with something in it.
bool holdsALog(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.file_size() > 0) return true;
    }
    return false;
}

TEST(CliProgram, EachParseAnswerGoesToItsOwnStreamWithItsExitCode) {
    orvo_test::TempDir dir;
    ProcessOptions options;
    options.environment["ZRB_LOG_ROOT"] = (dir / "install").string();

    const auto help = runProcess({cliPath(), "--help"}, options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("orvo-cli"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const auto refused = runProcess({cliPath(), "--no-such-option"}, options);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--no-such-option"), std::string::npos) << refused.err;
    EXPECT_TRUE(holdsALog(dir / "install" / "orvo-cli" / "log")) << "root writes in the installation's folder";
}

// Run as a user other than root, who owns the folders the row says.
TEST(CliProgram, AUsersLogGoesToTheirStateFolderWhenTheInstallationsIsNotTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    enum class Install { theirs, roots, theirsButItsLogFolderRoots };
    struct Row {
        const char* what;
        Install install;
        std::optional<std::string> stateHome;  // XDG_STATE_HOME, below the test folder when absolute
        bool stateHomeAbsolute;
        bool hasHome;
        const char* expected;  // the folder that holds the log, below the test folder; "" for none
    };
    const Row rows[] = {
        {"an installation folder the user may write in", Install::theirs, "state", true, true, "install/orvo-cli"},
        {"a root-owned installation folder", Install::roots, "state", true, true, "state/orvo/log/orvo-cli"},
        {"a writable folder whose log folder is root's", Install::theirsButItsLogFolderRoots, "state", true, true,
         "state/orvo/log/orvo-cli"},
        {"a relative state folder falls back to the home", Install::roots, "state", false, true,
         "home/.local/state/orvo/log/orvo-cli"},
        {"no state folder set", Install::roots, std::nullopt, true, true, "home/.local/state/orvo/log/orvo-cli"},
        {"neither a state folder nor a home", Install::roots, std::nullopt, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        orvo_test::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const fs::path install = dir / "install";
        fs::create_directories(install);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "state");
        ASSERT_EQ(::chown((dir / "home").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown((dir / "state").c_str(), kNobody, kNobody), 0);
        if (row.install != Install::roots) {
            fs::create_directories(install / "orvo-cli");
            ASSERT_EQ(::chown(install.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown((install / "orvo-cli").c_str(), kNobody, kNobody), 0);
        }
        if (row.install == Install::theirsButItsLogFolderRoots) fs::create_directories(install / "orvo-cli" / "log");

        ProcessOptions options;
        options.clearEnvironment = true;
        options.environment["PATH"] = "/usr/bin:/bin";
        options.environment["ZRB_LOG_ROOT"] = install.string();
        if (row.hasHome) options.environment["HOME"] = (dir / "home").string();
        if (row.stateHome) options.environment["XDG_STATE_HOME"] = row.stateHomeAbsolute ? (dir / *row.stateHome).string() : *row.stateHome;
        options.workingDirectory = dir.path().string();
        const auto result = runProcess({"setpriv", "--reuid", std::to_string(kNobody), "--regid", std::to_string(kNobody),
                                        "--clear-groups", cliPath(), "--help"},
                                       options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "") << "log lines never go to the command's own streams";

        const fs::path candidates[] = {install / "orvo-cli", dir / "state/orvo/log/orvo-cli",
                                       dir / "home/.local/state/orvo/log/orvo-cli"};
        for (const fs::path& folder : candidates) {
            const bool expected = *row.expected != '\0' && folder == dir / row.expected;
            EXPECT_EQ(holdsALog(folder / "log"), expected) << folder;
            EXPECT_EQ(fs::is_directory(folder / "Sentry"), expected) << folder << ": the crash reports' database";
        }
        EXPECT_FALSE(fs::exists(dir / "Sentry")) << "no crash database in the working folder";
    }
}

}  // namespace
}  // namespace cli
