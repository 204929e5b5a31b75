#include "server_core/business/terminal/terminal_window_launcher.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TerminalWindowLauncher, OnlyRootOwnedSystemProgramsAreTrusted) {
    orvo_test::TempDir dir("orvo-trust-");
    const fs::path copy = dir / "env";
    fs::copy_file("/usr/bin/env", copy);
    const fs::path link = dir / "link-to-env";
    fs::create_symlink("/usr/bin/env", link);
    struct Case {
        std::string path;
        std::string trusted;
    };
    const Case cases[] = {
        {"/usr/bin/env", "/usr/bin/env"},
        {link.string(), "/usr/bin/env"},  // judged by where it leads
        {copy.string(), ""},              // outside /usr and /bin
        {"/usr/bin/ldd", ""},             // a script, not a program
        {"/usr/bin/no-such-program", ""},
        {"/usr/share", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveTrustedSystemExecutable(c.path), c.trusted) << c.path;
}

TEST(TerminalWindowLauncher, DiscoversTheInstalledGnomeTerminalWithItsServer) {
    const auto candidates = discoverTerminalEmulators();
    const auto gnome = std::find_if(candidates.begin(), candidates.end(),
                                    [](const TerminalEmulatorCandidate& c) { return c.kind == "gnome-terminal"; });
    ASSERT_NE(gnome, candidates.end()) << "gnome-terminal is installed by the terminal package list";
    EXPECT_EQ(gnome->executable, resolveTrustedSystemExecutable("/usr/bin/gnome-terminal"));
    EXPECT_EQ(gnome->serverExecutable, "/usr/libexec/gnome-terminal-server");
    for (const auto& c : candidates) {
        EXPECT_EQ(std::count_if(candidates.begin(), candidates.end(),
                                [&](const TerminalEmulatorCandidate& o) { return o.executable == c.executable; }),
                  1);
    }
}

// The variables the launcher sets itself are taken out of the user's
// environment by their whole name; others pass.
TEST(TerminalWindowLauncher, ManagesOnlyItsOwnVariables) {
    const std::pair<const char*, bool> cases[] = {
        {"LD_LIBRARY_PATH=/opt/lib", true}, {"PIPEWIRE_MODULE_DIR=/x", true}, {"PIPEWIRE_CONFIG_PREFIX=", true},
        {"SPA_PLUGIN_DIR=/x", true},        {"GDK_BACKEND=wayland", true},    {"QT_QPA_PLATFORM=wayland", true},
        {"LD_LIBRARY_PATH", false},         {"XLD_LIBRARY_PATH=/x", false},   {"HOME=/home/u", false},
        {"", false},
    };
    for (const auto& [entry, managed] : cases) EXPECT_EQ(isLauncherManagedVariable(entry), managed) << entry;
}

TEST(TerminalWindowLauncher, RefusesBadRequestsBeforeStartingAnything) {
    const TerminalEmulatorCandidate konsole{"/usr/bin/env", "/usr/bin/env", "konsole"};
    const TerminalEmulatorCandidate deepin{"/usr/bin/env", "/usr/bin/env", "deepin-terminal"};
    const TerminalEmulatorCandidate unknown{"/usr/bin/env", "/usr/bin/env", "xterm"};
    const TerminalEmulatorCandidate moved{"/usr/bin/../bin/env", "/usr/bin/../bin/env", "konsole"};
    const platform::UserProcessContext user{::geteuid(), ::getegid(), {}, {}};
    const auto later = std::chrono::steady_clock::now() + 5s;
    struct Case {
        const char* what;
        TerminalEmulatorCandidate candidate;
        std::string bridge;
        std::vector<std::string> arguments;
        std::string token;
        std::chrono::steady_clock::time_point deadline;
        int error;
    };
    const Case cases[] = {
        {"empty token", konsole, "/opt/orvo/bin/termlink", {}, "", later, EINVAL},
        {"relative bridge", konsole, "bin/termlink", {}, "t", later, EINVAL},
        {"no program", {"", "/usr/bin/env", "konsole"}, "/opt/orvo/bin/termlink", {}, "t", later, EINVAL},
        {"no server program", {"/usr/bin/env", "", "konsole"}, "/opt/orvo/bin/termlink", {}, "t", later, EINVAL},
        {"unknown kind", unknown, "/opt/orvo/bin/termlink", {}, "t", later, EINVAL},
        {"path not canonical", moved, "/opt/orvo/bin/termlink", {}, "t", later, EINVAL},
        {"quote in a deepin bridge path", deepin, "/opt/o'rvo/bin/termlink", {}, "t", later, EINVAL},
        {"deepin's own option", deepin, "/opt/orvo/bin/termlink", {"--keep-open"}, "t", later, EINVAL},
        {"deadline passed",
         konsole,
         "/opt/orvo/bin/termlink",
         {},
         "t",
         std::chrono::steady_clock::now() - 1s,
         ECANCELED},
    };
    for (const Case& c : cases) {
        std::error_code error;
        const auto result =
            launchTerminalWindow(c.candidate, c.bridge, c.arguments, c.token, {}, user, c.deadline, {}, error);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(error.value(), c.error) << c.what;
    }
}

// Whether every process the launcher started was reaped: none of this
// test's children is left, running or ended.
bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// The other emulators start straight away with no server of their own; a
// variable that cannot be handed to a program starts none.
TEST(TerminalWindowLauncher, EmulatorsWithoutAServerStartAtOnce) {
    orvo_test::TempDir root("orvo-launch-");
    const std::string bridge = (root / "bin" / "termlink").string();
    fs::create_directories(root / "bin");
    const platform::UserProcessContext user{::geteuid(), ::getegid(), {}, {}};
    for (const char* kind : {"ptyxis", "konsole", "deepin-terminal"}) {
        const TerminalEmulatorCandidate candidate{"/usr/bin/env", "/usr/bin/env", kind};
        std::error_code error;
        TerminalLaunchResult launched = launchTerminalWindow(candidate, bridge, {"--session-id", "7"}, "t", {}, user,
                                                             std::chrono::steady_clock::now() + 5s, {}, error);
        EXPECT_TRUE(launched.ok) << kind << ": " << error.message();
        EXPECT_GT(launched.emulatorPid, 0) << kind;
        EXPECT_EQ(launched.serverPid, -1) << kind;
        reapProcess(launched.emulatorPid, 0ms);

        launched = launchTerminalWindow(candidate, bridge, {}, "t", {std::string("SECRET=a\0b", 10)}, user,
                                        std::chrono::steady_clock::now() + 5s, {}, error);
        EXPECT_FALSE(launched.ok) << kind;
        EXPECT_EQ(error, std::errc::invalid_argument) << kind << ": " << error.message();
    }
    EXPECT_TRUE(noChildLeft());
}

// gnome-terminal's server that never takes its name on the session bus, or
// a launch cancelled while waiting for it: the launch fails as timed out and
// leaves neither the server nor the wait for it behind.
TEST(TerminalWindowLauncher, AGnomeTerminalServerThatNeverComesUpIsEnded) {
    orvo_test::TempDir root("orvo-launch-");
    const std::string bridge = (root / "bin" / "termlink").string();
    fs::create_directories(root / "bin");
    // A "server" that never registers.
    const TerminalEmulatorCandidate candidate{"/usr/bin/env", "/usr/bin/tail", "gnome-terminal"};
    platform::UserProcessContext user{::geteuid(), ::getegid(), {}, {}};

    // No session bus at all: the wait for the name fails at once.
    std::error_code error;
    TerminalLaunchResult launched = launchTerminalWindow(candidate, bridge, {}, "t", {}, user,
                                                         std::chrono::steady_clock::now() + 20s, {}, error);
    EXPECT_FALSE(launched.ok);
    EXPECT_EQ(error, std::errc::timed_out) << error.message();
    EXPECT_TRUE(noChildLeft());

    // A bus where nobody takes the name: the wait goes on until cancelled.
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session, {});
    ASSERT_TRUE(bus.ok()) << bus.error();
    user.environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus.address());
    int asked = 0;
    const auto cancelOnTheThirdLook = [&] { return ++asked >= 3; };
    launched = launchTerminalWindow(candidate, bridge, {}, "t", {}, user, std::chrono::steady_clock::now() + 20s,
                                    cancelOnTheThirdLook, error);
    EXPECT_FALSE(launched.ok);
    EXPECT_EQ(error, std::errc::timed_out) << error.message();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(noChildLeft());
}

// gnome-terminal on Xvfb with a session bus of the desktop user: the bridge
// runs inside the window with its arguments and the installation's PipeWire
// folders, as that user.
TEST(TerminalWindowLauncher, GnomeTerminalRunsTheBridgeInAWindowAsTheDesktopUser) {
    const auto candidates = discoverTerminalEmulators();
    const auto gnome = std::find_if(candidates.begin(), candidates.end(),
                                    [](const TerminalEmulatorCandidate& c) { return c.kind == "gnome-terminal"; });
    ASSERT_NE(gnome, candidates.end());
    uid_t uid = ::geteuid();
    if (uid == 0) {
        const auto user = orvo_test::ensureTestUser();
        ASSERT_TRUE(user);
        uid = *user;
    }
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    orvo_test::DbusDaemonOptions busOptions;
    if (uid != ::geteuid()) busOptions.user = uid;
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session, busOptions);
    ASSERT_TRUE(bus.ok()) << bus.error();

    orvo_test::TempDir root("orvo-launch-");
    fs::permissions(root.path(), fs::perms::all);
    const fs::path marker = root / "ran";
    const fs::path bridge =
        root.writeFile("bin/termlink", "#!/bin/sh\necho \"$(id -u) [$LD_LIBRARY_PATH] $PIPEWIRE_MODULE_DIR "
                                       "$PIPEWIRE_CONFIG_PREFIX $SPA_PLUGIN_DIR $SECRET_OF_TEST $*\" > " +
                                           marker.string() + "\nsleep 30\n");
    fs::permissions(root / "bin", fs::perms::all);
    fs::permissions(bridge, fs::perms::all);
    std::error_code error;
    auto user = platform::makeUserProcessContext(uid, error);
    ASSERT_TRUE(user) << error.message();
    user->environment.push_back("DISPLAY=" + display.name());
    user->environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus.address());
    user->environment.push_back("HOME=" + root.path().string());
    user->environment.push_back("LANG=C.UTF-8");                   // gnome-terminal refuses other locales
    user->environment.push_back("LD_LIBRARY_PATH=/opt/orvo/lib");  // replaced by the launcher

    const std::string windowMarker = "0123abcd-0123-4567-89ab-0123456789ab";
    // What the bridge must get without a command line showing it: through
    // gnome-terminal's client, its server and the window's shell.
    TerminalLaunchResult launched =
        launchTerminalWindow(*gnome, bridge.string(), {"--session-id", "7"}, windowMarker, {"SECRET_OF_TEST=s3cr3t"},
                             *user, std::chrono::steady_clock::now() + 20s, {}, error);
    ASSERT_TRUE(launched.ok) << error.message();
    EXPECT_GT(launched.serverPid, 0);
    EXPECT_TRUE(orvo_test::waitFor([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 20s));
    std::ifstream in(marker);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(uid) + " [] " + (root / "lib/pipewire-0.3").string() + " " +
                        (root / "share/pipewire").string() + " " + (root / "lib/spa-0.2").string() +
                        " s3cr3t --session-id 7");
    // The window's client and gnome-terminal's own server, each under its name.
    const auto programOf = [](pid_t pid) {
        std::error_code ignored;
        return fs::canonical("/proc/" + std::to_string(pid) + "/exe", ignored).string();
    };
    EXPECT_EQ(programOf(launched.emulatorPid), gnome->executable);
    EXPECT_EQ(programOf(launched.serverPid), gnome->serverExecutable);
    reapProcess(launched.emulatorPid, 0ms);
    reapProcess(launched.serverPid, 0ms);
    EXPECT_EQ(launched.emulatorPid, -1);
}

}  // namespace
}  // namespace host::business::terminal
