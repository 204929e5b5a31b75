/*
 * Tests how the log folder is chosen and created, and the text block that opens a log. The folder
 * tests steer getLogBaseFolder through ZRB_LOG_ROOT and look at the disk as well as at the
 * returned path. Two of them skip unless run as root, since the guarded walk runs only for uid 0.
 * The header tests feed the helpers fixed os-release text, time zones and options.
 */
#include "utils/log/log_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"

namespace {

namespace fs = std::filesystem;

TEST(LogFolderTest, UsesConfiguredRootAndRejectsRelativeOne) {
    orvo_test::TempDir dir;
    const std::string root = (dir.path() / "l").string();
    {
        const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", root.c_str());
        // Neither "l" nor "server" exists yet, so one call has to create both levels.
        const fs::path folder = utils::getLogBaseFolder("server", true);
        EXPECT_EQ(folder, fs::path(root) / "server");
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(utils::getLogBaseFolder("", true), fs::path(root));
    }
    // The relative root names the scratch folder as seen from "/", the
    // working folder here, so a root taken as it stands is made in scratch.
    const fs::path workingFolder = fs::current_path();
    fs::current_path("/");
    const std::string relativeRoot = (dir.path() / "rel").relative_path().string();
    const orvo_test::ScopedEnvironment relative("ZRB_LOG_ROOT", relativeRoot.c_str());
    // These checks stay EXPECT, since a failed ASSERT would leave the test before the working
    // folder is put back.
    EXPECT_EQ(utils::getLogBaseFolder("server", true), fs::path());
    EXPECT_FALSE(fs::exists(dir.path() / "rel"));
    fs::current_path(workingFolder);
}

TEST(LogFolderTest, RefusesUnsafeNames) {
    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", dir.path().c_str());
    // The explicit length 3 keeps the NUL inside the name, where a plain literal would end. C0 80
    // is an overlong form of NUL and so not valid UTF-8; CON and con.txt are device names on
    // Windows.
    const std::string names[] = {"CON", "con.txt", "..", ".", "a/b", "a\x01", std::string("a\0b", 3), "\xC0\x80"};
    for (const std::string& name : names) {
        EXPECT_EQ(utils::getLogBaseFolder(name, true), fs::path()) << name;
    }
    // A good name under the same root shows that the refusals above come from the names, not from
    // the root.
    EXPECT_FALSE(utils::getLogBaseFolder("healthd", true).empty());
}

TEST(LogFolderTest, DefaultRootFollowsTheExecutable) {
    const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", "");
    const fs::path exe = utils::detail::currentExecutablePath();
    ASSERT_TRUE(exe.has_root_directory());
    EXPECT_EQ(utils::detail::currentProcessName(), exe.stem().string());
    // The pid keeps this name apart from folders of programs that really log there, since the
    // cleanup below removes it.
    const std::string name = "orvo-log-test-" + std::to_string(::getpid());
    for (bool oneLevelUp : {true, false}) {
        // For /b/bin/t this is /b/log/name in the first round and /b/bin/log/name in the second.
        const fs::path expected = (oneLevelUp ? exe.parent_path().parent_path() : exe.parent_path()) / "log" / name;
        const fs::path folder = utils::getLogBaseFolder(name, oneLevelUp);
        {
            const orvo_test::ScopedEnvironment unset("ZRB_LOG_ROOT", std::nullopt);
            EXPECT_EQ(utils::getLogBaseFolder(name, oneLevelUp), folder) << "an empty setting counts as none";
        }
        // An empty result is allowed: for root, a build tree owned by another user fails the owner
        // check. The skip ends the whole test, second round included.
        if (folder.empty()) GTEST_SKIP() << "the build tree is not a safe place for logs of this user";
        EXPECT_EQ(folder, expected);
        // The error_code form keeps a log folder that still has other entries from throwing.
        std::error_code inUse;
        fs::remove(folder);
        fs::remove(folder.parent_path(), inUse);  // only when no one else uses it
    }
}

TEST(LogFolderTest, RootRefusesUnsafeDirectoriesOnTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    orvo_test::TempDir dir;
    // Modes are set by chmod after creation, because the umask could strip the very write bits
    // this test is about.
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0775);
    const fs::path others = dir.path() / "others";
    fs::create_directory(others);
    ::chmod(others.c_str(), 0757);
    const fs::path foreign = dir.path() / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const fs::path safe = dir.path() / "safe";
    fs::create_directory(safe);
    fs::create_directory_symlink(safe, dir.path() / "link");
    const std::string unsafe = "[log] root directory rejected: unsafe owner or permissions\n";
    // A bad owner or mode prints the message. A link fails in openat through O_NOFOLLOW, and "."
    // or ".." is turned down by name, both without a word.
    const std::pair<std::string, std::string> roots[] = {
        {(shared / "logs").string(), unsafe},
        {(others / "logs").string(), unsafe},
        {(foreign / "logs").string(), unsafe},
        {(dir.path() / "link" / "logs").string(), ""},
        {(safe / ".." / "safe" / "logs").string(), ""},
        {(safe / "." / "logs").string(), ""},
    };
    for (const auto& [root, message] : roots) {
        const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", root.c_str());
        orvo_test::StderrCapture capture;
        EXPECT_EQ(utils::getLogBaseFolder("server", true), fs::path()) << root;
        EXPECT_EQ(capture.finish(), message) << root;
    }
    // The last three roots lead to safe, yet each walk stops before it reaches the logs component.
    EXPECT_FALSE(fs::exists(safe / "logs"));
    const fs::path sticky = dir.path() / "sticky";
    fs::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", (sticky / "logs").c_str());
    const fs::path folder = utils::getLogBaseFolder("server", true);
    ASSERT_EQ(folder, sticky / "logs" / "server");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask 07777 takes in the set-id and sticky bits as well, so the new folder must be
    // exactly 0755.
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    // A sticky folder that is itself the log folder keeps its mode, and a
    // root written with a trailing slash is the same folder.
    const std::string stickyRoot = sticky.string() + "/";
    // The trailing slash adds an empty last component, which the walk skips. With the sticky bit
    // set, the closing fchmod is skipped too, so 01777 stays.
    const orvo_test::ScopedEnvironment stickyEnv("ZRB_LOG_ROOT", stickyRoot.c_str());
    EXPECT_EQ(utils::getLogBaseFolder("", true), fs::path(stickyRoot));
    ASSERT_EQ(::stat(sticky.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 01777u);
}

// A service may be started with its standard input closed, so that the
// first descriptor it opens is 0.
TEST(LogFolderTest, RootMakesItsFolderWithStandardInputClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment env("ZRB_LOG_ROOT", (dir.path() / "logs").c_str());
    // The copy is taken at 3 or above, which keeps it off the standard descriptors; it is -1 when
    // input was closed already.
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    // The open of "/" now returns 0, so the walk works only if Descriptor counts 0 as valid.
    const fs::path folder = utils::getLogBaseFolder("server", true);
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_EQ(folder, dir.path() / "logs" / "server");
    EXPECT_TRUE(fs::is_directory(dir.path() / "logs" / "server"));
}

TEST(LogSessionHeaderTest, ReadsOsReleaseValues) {
    std::istringstream file(
        "NAME='Foo'\nVERSION='1.0'\nPRETTY_NAME=\"Foo Linux 1.0\"\nKEY =spaced\nQUOTE=\"\nEMPTY=\n\nnoequals\n");
    // One stream serves several lookups, and PRETTY_NAME stands after NAME, so each lookup has to
    // start again from the beginning, even after an earlier one ran to the end.
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "PRETTY_NAME"), "Foo Linux 1.0");
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "NAME"), "Foo");
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "VERSION"), "1.0");
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "QUOTE"), "\"");
    // The key is all the text before '=', here with a trailing space, so KEY does not match.
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "KEY"), "");
    EXPECT_EQ(utils::detail::readOsReleaseValue(file, "MISSING"), "");
    std::istringstream quoting("BLANK=\"\"\nMIXED=\"a'\nSINGLE='\nNAMES=x\n");
    EXPECT_EQ(utils::detail::readOsReleaseValue(quoting, "BLANK"), "");
    // Only a matching pair of quotes is stripped; a double quote closed by a single one stays.
    EXPECT_EQ(utils::detail::readOsReleaseValue(quoting, "MIXED"), "\"a'");
    EXPECT_EQ(utils::detail::readOsReleaseValue(quoting, "SINGLE"), "'");
    EXPECT_EQ(utils::detail::readOsReleaseValue(quoting, "NAME"), "");
}

TEST(LogSessionHeaderTest, OsVersionFallsBackFromPrettyNameToNameVersionToKernel) {
    utsname system{};
    std::strcpy(system.sysname, "Linux");
    struct Case {
        const char* osRelease;
        const utsname* system;
        const char* version;
    };
    // VERSION without NAME is not enough, and an empty PRETTY_NAME counts as absent, so both rows
    // fall through to the kernel's name.
    const Case cases[] = {
        {"NAME=Foo\nVERSION=2\nPRETTY_NAME=\"Foo Two\"\n", &system, "Foo Two"},
        {"NAME=Foo\nVERSION=\"2 (x)\"\n", &system, "Foo 2 (x)"},
        {"NAME=Foo\n", &system, "Foo"},
        {"VERSION=2\n", &system, "Linux"},
        {"PRETTY_NAME=\n", &system, "Linux"},
        {"", nullptr, "unknown"},
    };
    for (const Case& c : cases) {
        std::istringstream osRelease(c.osRelease);
        EXPECT_EQ(utils::detail::osVersion(osRelease, c.system), c.version) << c.osRelease;
    }
}

TEST(LogSessionHeaderTest, StartTimeCarriesTheZoneOffset) {
    // POSIX TZ strings count hours west of UTC, so the sign is the reverse of the printed offset:
    // -8 gives +0800 and 3:30 gives -0330.
    const std::pair<const char*, const char*> zones[] = {
        {"<+08>-8", " +0800"}, {"<-0330>3:30", " -0330"}, {"UTC0", " +0000"}};
    for (const auto& [zone, suffix] : zones) {
        // This setting ends with each round, so the tzset after the loop loads the restored zone
        // for later tests.
        const orvo_test::ScopedEnvironment tz("TZ", zone);
        ::tzset();
        const std::string text = utils::detail::formatLogStartTime();
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4})"))) << text;
        EXPECT_THAT(text, ::testing::EndsWith(suffix));
    }
    ::tzset();
}

TEST(LogSessionHeaderTest, HeaderHasItsLinesInOrder) {
    utils::log::LogInitOptions options;
    options.logDirectory = "/var/log/orvo";
    options.level = 2;
    const std::wstring sessionId = utils::detail::makeLogSessionId();
    // The 17 digits are 8 for the date, 6 for the time and 3 for the milliseconds.
    EXPECT_TRUE(std::regex_match(utils::string::wideToUtf8(sessionId),
                                 std::regex("\\d{17}_" + std::to_string(::getpid()))));
    const std::string header = utils::detail::buildLogSessionHeader(
        options, "tool", "/usr/bin/tool.bin", sessionId, L"/x/log_1.slog", true);
    EXPECT_NE(header.back(), '\n');
    // KeepEmpty makes a stray blank line count toward the 23, which are 21 keys and the two ruler
    // lines.
    const auto lines = utils::string::split(header, "\n", utils::string::SplitMode::KeepEmpty);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines.front(), "==================== zrb log session start ====================");
    EXPECT_EQ(lines.back(), std::string(63, '='));
    const char* keys[] = {"start_time",
                          "process_name",
                          "process_image",
                          "process_path_absolute",
                          "pid",
                          "thread_id",
                          "session_id",
                          "runtime_level",
                          "build_config",
                          "binary_version",
                          "os_version",
                          "os_kernel",
                          "os_arch",
                          "os_glibc",
                          "os_libstdcpp",
                          "log_target",
                          "working_directory_available",
                          "working_directory_absolute",
                          "log_directory_source",
                          "log_directory_absolute",
                          "log_file_name"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_TRUE(utils::string::startsWith(lines[i + 1], std::string(keys[i]) + "=")) << lines[i + 1];
    }
    EXPECT_EQ(lines[2], "process_name=tool");
    EXPECT_EQ(lines[3], "process_image=tool.bin");
    EXPECT_EQ(lines[4], "process_path_absolute=1");
    EXPECT_EQ(lines[7], "session_id=" + utils::string::wideToUtf8(sessionId));
    EXPECT_EQ(lines[8], "runtime_level=info");
    EXPECT_EQ(lines[9], "build_config=Release");
    EXPECT_TRUE(std::regex_match(lines[15], std::regex(R"(os_libstdcpp=\d+ \(headers \d{8}\))"))) << lines[15];
    EXPECT_EQ(lines[16], "log_target=file");
    EXPECT_EQ(lines[19], "log_directory_source=configured");
    EXPECT_EQ(lines[20], "log_directory_absolute=1");
    // Only the last component is shown: /x/log_1.slog gives log_1.slog.
    EXPECT_EQ(lines[21], "log_file_name=log_1.slog");

    // With no folder, executable path, session id or file name, each field still has its line,
    // filled with a fallback value.
    options.logDirectory.clear();
    const std::string fallback = utils::detail::buildLogSessionHeader(options, "p", "", L"", L"", false);
    EXPECT_THAT(fallback, ::testing::HasSubstr("\nprocess_image=unknown\nprocess_path_absolute=0\n"));
    EXPECT_THAT(fallback, ::testing::HasSubstr("\nsession_id=unknown\n"));
    EXPECT_THAT(fallback, ::testing::HasSubstr("\nlog_target=stderr\n"));
    // The test runs in an existing absolute folder, and the fallback log folder follows it.
    EXPECT_THAT(fallback, ::testing::HasSubstr("\nworking_directory_available=1\nworking_directory_absolute=1\n"
                                               "log_directory_source=working_directory\nlog_directory_absolute=1\n"));
    EXPECT_THAT(fallback, ::testing::HasSubstr("\nlog_file_name=unknown\n"));

    // A configured relative folder is reported as such, whatever the working folder is.
    options.logDirectory = "relative/logs";
    const std::string relative = utils::detail::buildLogSessionHeader(options, "p", "", L"", L"", false);
    EXPECT_THAT(relative, ::testing::HasSubstr("\nlog_directory_source=configured\nlog_directory_absolute=0\n"));
}

}  // namespace
