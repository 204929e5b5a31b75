// The pieces of the server's tmux commands that need no tmux session: what a
// tmux command's environment holds and where it may run, the server pid read
// back, and the verified window rename driven by a scripted tmux.

#include "server_core/business/terminal/terminal_mux_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>
#include <tuple>

#include <gtest/gtest.h>

#include "shared/terminal/terminal_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace host::business::terminal {
namespace {

TEST(MuxCommands, TmuxRunsWithItsSocketInTheUsersRuntimeFolderAndNoTraceOfAnEnclosingTmux) {
    platform::UserProcessContext user;
    user.uid = 1234;
    user.environment = {
        "HOME=/home/u", "TMUX=/tmp/tmux-1234/default,1,0", "TMUX_PANE=%1", "TMUX_TMPDIR=/tmp", "TERMINFO=/x", "LANG=C",
        "TERMINFO_DIRS=/y", "TMUXLIKE=kept"};
    const std::vector<std::string> environment = muxEnvironment(user, "/opt/orvo/share/terminfo");
    const std::vector<std::string> expected = {
        "HOME=/home/u", "LANG=C", "TMUXLIKE=kept", "TMUX_TMPDIR=/run/user/1234", "TERMINFO=/opt/orvo/share/terminfo",
        "TERMINFO_DIRS=/opt/orvo/share/terminfo:/etc/terminfo:/lib/terminfo:/usr/share/terminfo"};
    EXPECT_EQ(environment, expected) << "a folder in /tmp could be taken first by another user";
}

TEST(MuxCommands, EnvironmentValueMatchesTheWholeName) {
    const std::vector<std::string> environment = {"HOMEDIR=/no", "HOME", "HOME=/home/u", "HOME=/second", "EMPTY="};
    EXPECT_EQ(environmentValue(environment, "HOME"), "/home/u");
    EXPECT_EQ(environmentValue(environment, "EMPTY"), "");
    EXPECT_EQ(environmentValue(environment, "HOMEDIR"), "/no");
    EXPECT_EQ(environmentValue(environment, "HOM"), std::nullopt);
    EXPECT_EQ(environmentValue(environment, "PATH"), std::nullopt);
}

// tmux keeps its socket folder inside TMUX_TMPDIR: a runtime folder someone
// else owns or may write would let them take that folder first.
TEST(MuxCommands, RuntimeFolderMustBeTheUsersAndPrivate) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a root-owned parent folder";
    const orvo_test::TempDir root("orvo-runtime-");
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    const std::filesystem::path folder = root / "1234";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory_symlink(folder, root / "link");
    struct Case {
        const char* what;
        std::string path;
        mode_t folderMode;
        mode_t parentMode;
        unsigned uid;
        bool usable;
    };
    const Case cases[] = {
        {"the user's, 0700", folder, 0700, 0755, 0, true},
        {"group-writable", folder, 0770, 0755, 0, false},
        {"writable by all", folder, 01777, 0755, 0, false},
        {"another user's", folder, 0700, 0755, 1234, false},
        {"a link to it", root / "link", 0700, 0755, 0, false},
        {"missing", root / "absent", 0700, 0755, 0, false},
        {"in a folder all may write", folder, 0700, 01777, 0, false},
        // Each write bit alone, of the folder and of its parent.
        {"writable by others only", folder, 0702, 0755, 0, false},
        {"in a folder its group may write", folder, 0700, 0775, 0, false},
        {"in a folder others may write", folder, 0700, 0757, 0, false},
        {"readable by all", folder, 0755, 0755, 0, true},
        {"relative", "1234", 0700, 0755, 0, false},
        {"named with a trailing slash", folder.string() + "/", 0700, 0755, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chmod(root.path().c_str(), c.parentMode), 0);
        EXPECT_EQ(isPrivateRuntimeFolder(c.path, c.uid), c.usable) << c.what;
    }
    ::chmod(root.path().c_str(), 0755);
    // A folder right below "/" has "/" as its parent.
    struct stat top {};
    if (::lstat("/root", &top) == 0 && S_ISDIR(top.st_mode) && top.st_uid == 0 && (top.st_mode & 022) == 0) {
        EXPECT_TRUE(isPrivateRuntimeFolder("/root", 0));
    }
    // A parent folder of another owner could swap the folder for its own.
    ASSERT_EQ(::chown(root.path().c_str(), 1234, 0), 0);
    EXPECT_FALSE(isPrivateRuntimeFolder(folder, 0)) << "a parent the user does not own as root";
    ASSERT_EQ(::chown(root.path().c_str(), 0, 0), 0);
    EXPECT_TRUE(isPrivateRuntimeFolder(folder, 0));
}

TEST(MuxCommands, NoTmuxRunsWithoutTheUsersRuntimeFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs tmux as another user";
    platform::UserProcessContext nobody;
    nobody.uid = 65534;
    nobody.gid = 65534;
    nobody.groups = {65534};
    nobody.environment = {"HOME=/"};
    if (std::filesystem::exists(muxTmpDirectoryFor(nobody.uid))) GTEST_SKIP() << "nobody has a runtime folder here";
    const TerminalProcessResult result =
        runMuxCommand({"/usr/bin/tmux", "/dev/null", "session1"}, {"-V"}, nobody, "/usr/share/terminfo",
                      std::chrono::steady_clock::now() + std::chrono::seconds(10), {});
    EXPECT_EQ(result.error, EACCES) << "tmux ran, exit " << result.exitCode << ": " << result.output;
    EXPECT_TRUE(result.output.empty());
}

// A command given a standing cancel handle runs to its end, with its exit
// code, or 128 and the signal that ended it; one whose handle is cancelled
// is stopped (125), and one past its deadline too (110).
TEST(MuxCommands, ACancelledHandleOrThePassedDeadlineStopsTheCommand) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the command as a user of its own";
    orvo_test::ensureUserRuntimeDirectory(0);
    platform::UserProcessContext root;
    root.environment = {"HOME=/"};
    orvo_test::TempDir folder;
    const std::filesystem::path quick = folder.path() / "quick";
    const std::filesystem::path slow = folder.path() / "slow";
    std::ofstream(quick) << "#!/bin/sh\necho ran\n";
    std::ofstream(slow) << "#!/bin/sh\nexec sleep 30\n";
    const std::filesystem::path failing = folder.path() / "failing";
    const std::filesystem::path killed = folder.path() / "killed";
    std::ofstream(failing) << "#!/bin/sh\necho partial\nexit 3\n";
    std::ofstream(killed) << "#!/bin/sh\nkill -TERM $$\n";
    const std::filesystem::path oneByte = folder.path() / "one-byte";
    std::ofstream(oneByte) << "#!/bin/sh\nprintf 1\n";
    for (const auto& program : {quick, slow, failing, killed, oneByte}) ::chmod(program.c_str(), 0755);
    const auto run = [&](const std::filesystem::path& program, std::chrono::milliseconds within,
                         const utils::thread_runtime::TaskHandle& cancel) {
        return runMuxCommand({program, "/dev/null", "session1"}, {"-V"}, root, "/usr/share/terminfo",
                             std::chrono::steady_clock::now() + within, cancel);
    };
    utils::thread_runtime::TaskHandle standing = utils::thread_runtime::TaskHandle::makePending();
    TerminalProcessResult result = run(quick, std::chrono::seconds(20), standing);
    EXPECT_TRUE(result.succeeded()) << result.error << " exit " << result.exitCode;
    EXPECT_EQ(result.output, "ran\n");
    result = run(oneByte, std::chrono::seconds(20), standing);
    EXPECT_EQ(result.output, "1") << "an output of a single byte";
    result = run(failing, std::chrono::seconds(20), standing);
    EXPECT_EQ(std::tie(result.error, result.exitCode, result.output), std::make_tuple(0, 3, std::string("partial\n")));
    result = run(killed, std::chrono::seconds(20), standing);
    EXPECT_EQ(std::tie(result.error, result.exitCode), std::make_tuple(0, 128 + SIGTERM));

    utils::thread_runtime::TaskHandle cancelled = utils::thread_runtime::TaskHandle::makePending();
    cancelled.cancel();
    result = run(slow, std::chrono::seconds(20), cancelled);
    EXPECT_EQ(result.error, 125);
    result = run(slow, std::chrono::milliseconds(200), {});
    EXPECT_EQ(result.error, 110);

    // An argument no program can be given starts nothing.
    result = runMuxCommand({quick, "/dev/null", "session1"}, {std::string("a\0b", 3)}, root, "/usr/share/terminfo",
                           std::chrono::steady_clock::now() + std::chrono::seconds(20), standing);
    EXPECT_EQ(result.error, EINVAL);
    EXPECT_TRUE(result.output.empty()) << result.output;
}

// The tmux configuration goes under the user's own absolute HOME; a HOME
// that is missing, empty or relative names no folder, and nothing is written
// (a relative one would land wherever the server happens to run).
TEST(MuxCommands, TheConfigurationIsWrittenOnlyUnderAnAbsoluteHome) {
    const orvo_test::TempDir home("orvo-mux-home-");
    const orvo_test::TempDir elsewhere("orvo-mux-cwd-");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    platform::UserProcessContext user;
    user.uid = ::geteuid();
    user.gid = ::getegid();
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, {"HOME="}, {"HOME=relative/home"}, {"HOME=.", "PATH=/bin"}}) {
        user.environment = environment;
        EXPECT_TRUE(writeMuxConfig(user, true).empty()) << (environment.empty() ? "(none)" : environment[0]);
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing written where the server runs";
    std::filesystem::current_path(before);

    user.environment = {"HOME=" + home.path().string()};
    for (const bool clipboard : {true, false}) {
        const std::filesystem::path written = writeMuxConfig(user, clipboard);
        ASSERT_FALSE(written.empty()) << clipboard;
        EXPECT_EQ(written.parent_path(), home.path() / ".config" / "orvo" / "orvo-mux");
        std::ifstream file(written);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, std::string("set -g history-limit 50000\nset -g status off\nset -g window-size latest\n") +
                            (clipboard ? "set -s set-clipboard on\n" : "set -s set-clipboard off\n"));
    }

    // A configuration that cannot take the file's place (a folder stands
    // there) leaves no half-written copy behind.
    const std::filesystem::path folder = home.path() / ".config" / "orvo" / "orvo-mux";
    std::filesystem::remove(folder / "orvo-mux.conf");
    std::filesystem::create_directories(folder / "orvo-mux.conf" / "inside");
    EXPECT_TRUE(writeMuxConfig(user, true).empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"orvo-mux.conf"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "orvo-mux.conf"));
}

TEST(MuxCommands, ServerPidOutputTable) {
    struct Case {
        const char* output;
        std::optional<uint32_t> pid;
    };
    const Case cases[] = {{"1234\r\n", 1234u},          {"1234", 1234u},      {"4294967295\n", 4294967295u},
                          {"0", std::nullopt},          {"", std::nullopt},   {"\r\n", std::nullopt},
                          {"12a", std::nullopt},        {"-5", std::nullopt}, {"99999999999", std::nullopt},
                          {"4294967296", std::nullopt}, {" 12", std::nullopt},
                          // Ten digits at most: the next would wrap 64 bits to 1.
                          {"0000000001", 1u},           {"00000000001", std::nullopt},
                          {"18446744073709551617", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parseMuxServerPid(c.output), c.pid) << "'" << c.output << "'";
}

TEST(MuxCommands, GuardedKillNamesTheServerPid) {
    EXPECT_EQ(guardedKillArguments("session3", 4711),
              (std::vector<std::string>{"if-shell", "-F", "-t", "session3", "#{==:#{pid},4711}",
                                        "kill-session -t session3"}));
}

// A tmux window whose name the scripted steps read and write; a step can be
// made to fail, and the read-back can be made to lie.
struct ScriptedWindow {
    std::string name = "bash";
    std::string failing;                  // this step fails
    std::optional<std::string> readBack;  // what verify reads instead of the name
    std::vector<std::string> steps;

    MuxRenameStep step() {
        return
            [this](const std::string& operation, const std::string& argument, std::string* output, std::string& error) {
                steps.push_back(operation + (argument.empty() ? "" : ":" + argument));
                if (operation == failing) {
                    error = "orvo_mux_rename_" + operation + "_failed";
                    return false;
                }
                if (operation == "read_window_name") *output = name + "\n";
                if (operation == "verify_window_name") *output = readBack.value_or(name) + "\r\n";
                if (operation == "rename_window" || operation == "rollback_window_name") name = argument;
                return true;
            };
    }
};

TEST(MuxCommands, RenameReadsTitlesRenamesAndVerifies) {
    ScriptedWindow window;
    std::string error = "stale";
    EXPECT_TRUE(runMuxRenameSequence("build", window.step(), error)) << error;
    EXPECT_EQ(window.name, "build");
    EXPECT_EQ(window.steps, (std::vector<std::string>{"read_window_name", "set_titles_string", "set_titles",
                                                      "rename_window:build", "verify_window_name"}));
}

TEST(MuxCommands, RenameFailuresTable) {
    struct Case {
        const char* what;
        std::string startName;
        std::string failing;
        std::optional<std::string> readBack;
        std::string error;
        std::string nameAfter;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"the read fails",
         "bash",
         "read_window_name",
         std::nullopt,
         "orvo_mux_rename_read_window_name_failed",
         "bash",
         {"read_window_name"}},
        {"the window has no name",
         "",
         "",
         std::nullopt,
         "orvo_mux_rename_read_window_name_empty",
         "",
         {"read_window_name"}},
        {"titles cannot be set",
         "bash",
         "set_titles",
         std::nullopt,
         "orvo_mux_rename_set_titles_failed",
         "bash",
         {"read_window_name", "set_titles_string", "set_titles"}},
        {"the titles string cannot be set",
         "bash",
         "set_titles_string",
         std::nullopt,
         "orvo_mux_rename_set_titles_string_failed",
         "bash",
         {"read_window_name", "set_titles_string"}},
        {"the rename fails",
         "bash",
         "rename_window",
         std::nullopt,
         "orvo_mux_rename_rename_window_failed",
         "bash",
         {"read_window_name", "set_titles_string", "set_titles", "rename_window:build"}},
        {"another name reads back",
         "bash",
         "",
         std::string("other"),
         "orvo_mux_rename_verify_window_name_mismatch",
         "bash",
         {"read_window_name", "set_titles_string", "set_titles", "rename_window:build", "verify_window_name",
          "rollback_window_name:bash"}},
        {"the read-back fails",
         "bash",
         "verify_window_name",
         std::nullopt,
         "orvo_mux_rename_verify_window_name_mismatch",
         "bash",
         {"read_window_name", "set_titles_string", "set_titles", "rename_window:build", "verify_window_name",
          "rollback_window_name:bash"}},
    };
    for (const Case& c : cases) {
        ScriptedWindow window;
        window.name = c.startName;
        window.failing = c.failing;
        window.readBack = c.readBack;
        std::string error;
        EXPECT_FALSE(runMuxRenameSequence("build", window.step(), error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(window.name, c.nameAfter) << c.what;
        EXPECT_EQ(window.steps, c.steps) << c.what;
    }
}

}  // namespace
}  // namespace host::business::terminal
