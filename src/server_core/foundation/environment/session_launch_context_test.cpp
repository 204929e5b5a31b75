#include "server_core/foundation/environment/session_launch_context.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace server {
namespace {

TEST(LaunchContextTest, X11DisplaySocketPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", "/tmp/.X11-unix/X0"},   {"unix:0", "/tmp/.X11-unix/X0"}, {":0.0", "/tmp/.X11-unix/X0"},
        {":12.3", "/tmp/.X11-unix/X12"}, {":0.", ""},                   {":a", ""},
        {"host:0", ""},                 {"", ""},                        {"unix:", ""},
        {":", ""},                      {":1.x", ""},
    };
    for (const auto& [display, path] : cases) EXPECT_EQ(x11DisplaySocketPath(display), path) << display;
}

TEST(LaunchContextTest, ManagerEnvironmentIsFilteredAndBounded) {
    std::error_code error;
    const auto variables = filterManagerEnvironment(
        {"LANG=de_DE", "LANG", "=x", "PATH=/evil", "LANG=C.UTF-8", "XAUTHORITY=/a", "TEST_SERVER_IP="}, error);
    ASSERT_TRUE(variables);
    EXPECT_EQ(*variables, (std::map<std::string, std::string>{
                              {"LANG", "C.UTF-8"}, {"TEST_SERVER_IP", ""}, {"XAUTHORITY", "/a"}}));

    // Lengths plus one add up to exactly 65536: accepted; one byte more: refused.
    const std::vector<std::string> exact{std::string(65535, 'x')};
    EXPECT_TRUE(filterManagerEnvironment(exact, error));
    const std::vector<std::string> over{std::string(65536, 'x')};
    EXPECT_FALSE(filterManagerEnvironment(over, error));
    EXPECT_EQ(error, std::error_code(EOVERFLOW, std::generic_category()));

    // Each variable a session's programs inherit, and an entry without '='
    // that names one of them.
    const char* inherited[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE",
                               "PIPEWIRE_RUNTIME_DIR", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "LANG",
                               "LC_ALL", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                               "GDMSESSION", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LC_MESSAGES",
                               "TEST_SERVER_IP", "PULSE_COOKIE"};
    std::vector<std::string> strings{"LC_NUMERIC=C"};
    std::map<std::string, std::string> expected;
    for (const char* name : inherited) {
        strings.push_back(std::string(name) + "=v");
        expected[name] = "v";
    }
    strings.push_back("LC_TIME");
    error.clear();
    EXPECT_EQ(filterManagerEnvironment(strings, error), expected);
    EXPECT_EQ(filterManagerEnvironment({"LC_MESSAGES"}, error), (std::map<std::string, std::string>{}));
}

TEST(LaunchContextTest, ComposedEnvironmentOrder) {
    const orvo_test::ScopedEnvironment backend("ZRB_LINUX_X11_CAPTURE_BACKEND", std::string());
    const SessionTarget target{"seat0", "c1", 1000, "user", "x11", 77};
    SessionLaunchDraft draft{&target, ":0", "", {"DISPLAY=:0", "LD_LIBRARY_PATH=/evil", "XAUTHORITY=/x"}};
    std::error_code error;
    const auto context = composeSessionLaunchContext(std::move(draft), error);
    ASSERT_TRUE(context) << error.message();
    const std::string prefix = context->executableDirectory.parent_path().string();
    EXPECT_EQ(context->environment,
              (std::vector<std::string>{"DISPLAY=:0", "XAUTHORITY=/x", "XDG_SESSION_ID=c1", "XDG_SESSION_CLASS=user",
                                        "ORVO_LOGIND_CREATED_MONOTONIC=77", "PATH=/usr/local/bin:/usr/bin:/bin",
                                        "PIPEWIRE_MODULE_DIR=" + prefix + "/lib/pipewire-0.3",
                                        "PIPEWIRE_CONFIG_PREFIX=" + prefix + "/share/pipewire",
                                        "SPA_PLUGIN_DIR=" + prefix + "/lib/spa-0.2", "ORVO_SERVICE_STOP_FD=3"}));
}

// The session's own copies of the variables that pick the server's
// libraries and plug-ins are dropped: the server's own take their place.
TEST(LaunchContextTest, LibraryAndPluginVariablesOfTheSessionAreDropped) {
    const std::pair<const char*, bool> cases[] = {
        {"LD_LIBRARY_PATH=/x", true},        {"PIPEWIRE_MODULE_DIR=", true}, {"PIPEWIRE_CONFIG_PREFIX=/x", true},
        {"PIPEWIRE_CONFIG_DIR=/x", true},    {"SPA_PLUGIN_DIR=/x", true},     {"LD_LIBRARY_PATHS=/x", false},
        {"XLD_LIBRARY_PATH=/x", false},      {"LD_LIBRARY_PATH", false},      {"PIPEWIRE_REMOTE=pipewire-0", false},
        {"SPA_PLUGIN_DIRS=/x", false},
    };
    for (const auto& [entry, reserved] : cases) EXPECT_EQ(isReservedLaunchVariable(entry), reserved) << entry;
}

// The capture back-end chosen for the service goes on to the session's
// programs when it names one.
TEST(LaunchContextTest, CaptureBackendChoiceIsPassedOn) {
    const orvo_test::ScopedEnvironment backend("ZRB_LINUX_X11_CAPTURE_BACKEND", std::string("xshm"));
    const SessionTarget target{"seat0", "c1", 1000, "user", "x11", 77};
    std::error_code error;
    const auto context = composeSessionLaunchContext(SessionLaunchDraft{&target, ":0", "", {}}, error);
    ASSERT_TRUE(context) << error.message();
    EXPECT_EQ(context->environment.back(), "ZRB_LINUX_X11_CAPTURE_BACKEND=xshm");
    EXPECT_EQ(std::count(context->environment.begin(), context->environment.end(), "ORVO_SERVICE_STOP_FD=3"), 1);
}

TEST(LaunchContextTest, ProcReaders) {
    EXPECT_EQ(parseProcessStartTime("1 (a b) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12345 rest"), 12345u);
    EXPECT_EQ(parseProcessStartTime("1 (x) y) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 9"), 9u);
    EXPECT_EQ(parseProcessStartTime("1 no paren"), 0u);
    EXPECT_EQ(parseProcessStartTime("1 (a) S 1 2"), 0u);
    EXPECT_EQ(parseProcessStartTime("1 (a) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5"), 0u);
    EXPECT_EQ(parseProcessStartTime("1 (a) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 99999999999999999999999"),
              0u);
    EXPECT_GT(processStartTime(getpid()), 0u);

    const std::string line("Xvfb\0:5\0-auth\0/tmp/a\0-auth\0/tmp/b\0", 34);
    EXPECT_EQ(authArgumentOfCommandLine(line), "/tmp/a");
    EXPECT_EQ(authArgumentOfCommandLine(std::string("Xvfb\0-auth\0", 11)), std::nullopt);
    EXPECT_EQ(authArgumentOfCommandLine(std::string("Xvfb\0:5\0", 8)), std::nullopt);
}

// The authority file named by the session gives the server access to the
// display: one that someone else could have written to is refused, and the
// search ends there instead of falling back to other sources.
TEST(LaunchContextTest, XAuthorityCandidateMustBeSafe) {
    char folderTemplate[] = "/tmp/orvo-xauth-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    struct Case {
        const char* name;
        mode_t mode;
        std::size_t size;
        bool symlink;
        bool accepted;
    };
    const Case cases[] = {
        {"owner only", 0600, 50, false, true},
        {"readable by all", 0644, 50, false, true},
        {"group writable", 0620, 50, false, false},
        {"others writable", 0602, 50, false, false},
        {"64 KiB", 0600, 65536, false, true},
        {"over 64 KiB", 0600, 65537, false, false},
        {"symbolic link", 0600, 50, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / "Xauthority";
        const std::filesystem::path named = c.symlink ? folder / "link" : file;
        std::filesystem::remove(folder / "link");
        std::ofstream(file, std::ios::trunc) << std::string(c.size, 'a');
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.symlink) std::filesystem::create_symlink(file, named);
        const SessionTarget target{"seat0", "c1", static_cast<uint32_t>(geteuid()), "user", "x11", 1};
        SessionLaunchDraft draft{&target, ":0", "", {"XAUTHORITY=" + named.string()}};
        std::error_code error;
        // This process's command line has no -auth: the environment's file is
        // the first candidate.
        const auto source = resolveXAuthority(draft, getpid(), error);
        if (c.accepted) {
            EXPECT_EQ(source, "environment");
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(source, std::nullopt);
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
        }
    }
    std::filesystem::remove_all(folder);

    // No candidate and no account to find a home in: the lookup's error.
    const SessionTarget unknown{"seat0", "c1", 4293000000u, "user", "x11", 1};
    SessionLaunchDraft draft{&unknown, ":0", "", {}};
    std::error_code error;
    EXPECT_EQ(resolveXAuthority(draft, getpid(), error), std::nullopt);
    EXPECT_TRUE(error);
}

// The X authority a session's programs get: the display server's -auth file,
// else the session's XAUTHORITY, else gdm's file in the user's runtime folder,
// else the user's ~/.Xauthority. A candidate that is there but unsafe ends the
// search: a worse one never stands in for it.
TEST(LaunchContextTest, XAuthorityIsSoughtInItsOrderAndAnUnsafeCandidateEndsTheSearch) {
    if (geteuid() != 0) GTEST_SKIP() << "makes a user whose files these are";
    // The user's home is written once a process: the same folder each run.
    const std::filesystem::path home = "/tmp/orvo-xauth-home-" + std::to_string(getpid());
    std::filesystem::create_directories(home);
    const auto uid = orvo_test::ensureTestUser("orvoxa", home);
    ASSERT_TRUE(uid);
    ASSERT_EQ(chown(home.c_str(), *uid, *uid), 0);
    const std::filesystem::path runtime = orvo_test::ensureUserRuntimeDirectory(*uid);
    std::filesystem::create_directories(runtime / "gdm");
    orvo_test::TempDir other("orvo-xauth-");
    const std::filesystem::path serverFile = other / "server", sessionFile = other / "session";
    const std::filesystem::path gdmFile = runtime / "gdm" / "Xauthority", homeFile = home / ".Xauthority";

    // A stand-in display server: only its command line is read. One process
    // with no child, so that ending it leaves nothing running.
    orvo_test::BackgroundProcess server(
        {"/usr/bin/python3", "-c", "import time; time.sleep(60)", "-auth", serverFile.string()});
    const std::string commandLine = "/proc/" + std::to_string(server.pid()) + "/cmdline";
    ASSERT_TRUE(orvo_test::waitFor([&] { return orvo_test::readFile(commandLine).find("-auth") != std::string::npos; }));

    enum State { Absent, Safe, Unsafe, Foreign };
    struct Case {
        const char* what;
        State server, session, gdm, home;
        const char* source;  // nullptr: none is taken, EACCES
        std::filesystem::path taken;
        std::filesystem::path sessionValue = {};  // the session's XAUTHORITY when not sessionFile
    };
    const Case cases[] = {
        {"all there", Safe, Safe, Safe, Safe, "xserver_arg", serverFile},
        {"no server file", Absent, Safe, Safe, Safe, "environment", sessionFile},
        {"only gdm and home", Absent, Absent, Safe, Safe, "gdm_runtime", gdmFile},
        {"only home", Absent, Absent, Absent, Safe, "user_home", homeFile},
        {"none", Absent, Absent, Absent, Absent, nullptr, {}},
        {"unsafe server file", Unsafe, Safe, Safe, Safe, nullptr, {}},
        {"unsafe gdm file", Absent, Absent, Unsafe, Safe, nullptr, {}},
        {"unsafe home file", Absent, Absent, Absent, Unsafe, nullptr, {}},
        {"unsafe session file", Absent, Unsafe, Safe, Safe, nullptr, {}},
        {"server file of another user", Foreign, Safe, Safe, Safe, nullptr, {}},
        {"session file named relatively", Absent, Safe, Safe, Safe, "gdm_runtime", gdmFile,
         std::filesystem::relative(sessionFile)},
        {"session file below a file", Absent, Safe, Safe, Safe, nullptr, {}, sessionFile / "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, state] : {std::pair{serverFile, c.server}, std::pair{sessionFile, c.session},
                                          std::pair{gdmFile, c.gdm}, std::pair{homeFile, c.home}}) {
            std::filesystem::remove(path);
            if (state == Absent) continue;
            std::ofstream(path) << "cookie";
            const uid_t owner = state == Foreign ? 0 : *uid;
            ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
            ASSERT_EQ(chmod(path.c_str(), state == Unsafe ? 0660 : 0600), 0);
        }
        const SessionTarget target{"seat0", "c1", *uid, "user", "x11", 1};
        const std::filesystem::path named = c.sessionValue.empty() ? sessionFile : c.sessionValue;
        SessionLaunchDraft draft{&target, ":0", "", {"DISPLAY=:0", "XAUTHORITY=" + named.string()}};
        std::error_code error;
        const auto source = resolveXAuthority(draft, server.pid(), error);
        if (c.source) {
            EXPECT_EQ(source, c.source);
            EXPECT_FALSE(error) << error.message();
            EXPECT_EQ(draft.environment,
                      (std::vector<std::string>{"DISPLAY=:0", "XAUTHORITY=" + c.taken.string()}));
        } else {
            EXPECT_EQ(source, std::nullopt);
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
        }
    }
    std::filesystem::remove(gdmFile);
    std::filesystem::remove_all(home);
}

// A listener on the abstract name `name`, its address counted by the name's
// length, as a display server listens on its display's; -1 when it fails.
int listenOnAbstractName(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(sizeof(sa_family_t) + name.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(LaunchContextTest, DisplayServerProcessByPeerCredentials) {
    const std::string name = "orvo-test-display-" + std::to_string(getpid());
    const int listener = listenOnAbstractName(name);
    ASSERT_GE(listener, 0);
    const auto found = displayServerProcess(name, true, 4242);
    if (geteuid() == 0) {
        ASSERT_TRUE(found) << "a root listener on the abstract name is accepted";
        EXPECT_EQ(found->pid, getpid());
    }
    EXPECT_FALSE(displayServerProcess(name, false, 4242));
    EXPECT_FALSE(displayServerProcess(std::string(108, 'x'), true, 0));
    close(listener);
}

// Seen from a newer pid namespace, a listener outside it has pid 0: there is
// no process to read the session from, so it is no display server.
TEST(LaunchContextTest, AListenerWhosePidIsNotVisibleIsNoDisplayServer) {
    if (geteuid() != 0) GTEST_SKIP() << "a new pid namespace needs root";
    const std::string name = "orvo-test-hidden-display-" + std::to_string(getpid());
    const int outside = listenOnAbstractName(name);
    ASSERT_GE(outside, 0);
    constexpr int kNoNamespace = 3;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWPID) != 0) _exit(kNoNamespace);
        const pid_t inner = fork();
        if (inner < 0) _exit(kNoNamespace);
        if (inner == 0) {
            const std::string own = name + "-inside";
            const int inside = listenOnAbstractName(own);
            const auto visible = displayServerProcess(own, true, 0);
            if (inside < 0 || !visible || visible->pid != 1) _exit(4);
            _exit(displayServerProcess(name, true, 0) ? 5 : 0);
        }
        int status = 0;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(outside);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no new pid namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: a visible listener was refused; 5: a listener of pid 0 was taken";
}

// A listener of root on a path, not an abstract name, is no display server of
// another user.
TEST(LaunchContextTest, ARootListenerOnAPathIsNoDisplayServerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "the listener must be root's";
    orvo_test::TempDir folder("orvo-display-");
    const std::string path = (folder / "X0").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(sizeof address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_FALSE(displayServerProcess(path, false, 4242));
    const auto own = displayServerProcess(path, false, 0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->uid, 0u);
    close(listener);
}

// An abstract name fills the socket address after its leading zero: 107
// bytes is the longest that reaches a listener.
TEST(LaunchContextTest, TheLongestAbstractNameStillReachesItsListener) {
    std::string name = "orvo-test-long-" + std::to_string(getpid()) + "-";
    name.resize(107, 'x');
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(sizeof address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const auto found = displayServerProcess(name, true, getuid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, getpid());
    EXPECT_EQ(found->uid, getuid());
    close(listener);
}


// A listening Unix socket at `path`, closed with the object.
struct ListeningSocket {
    explicit ListeningSocket(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        listening = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0;
    }
    ~ListeningSocket() { close(fd); }
    int fd;
    bool listening = false;
};

TEST(LaunchContextTest, WaylandDisplayIsTheOneLiveSocketOfTheUser) {
    struct Case {
        const char* name;
        std::vector<const char*> sockets;
        const char* given;  // WAYLAND_DISPLAY, or null
        int error;
        const char* found;
        const char* link = nullptr;  // a symbolic link to the first socket
        bool foreignFile = false;    // the first socket's file given to another user (root only)
        bool staleFirst = false;     // nobody listens on the first socket any more
    };
    const Case cases[] = {
        {"shortest name", {"wayland-0"}, nullptr, 0, "wayland-0"},
        {"prefix alone", {"wayland-"}, nullptr, 0, "wayland-"},
        {"no prefix", {"wayland", "wayland_0", "xwayland-1", "Wayland-1"}, nullptr, EAGAIN, ""},
        {"a link to a live socket", {"sock"}, nullptr, EAGAIN, "", "wayland-1"},
        {"a socket file of another user", {"wayland-1"}, nullptr, EAGAIN, "", nullptr, true},
        {"none", {}, nullptr, EAGAIN, ""},
        {"two", {"wayland-0", "wayland-1"}, nullptr, EBUSY, ""},
        {"given and live", {"wayland-1", "wayland-2"}, "wayland-2", 0, "wayland-2"},
        {"given but absent", {"wayland-1"}, "wayland-0", EAGAIN, ""},
        {"given as a path", {"sub/wayland-1"}, "sub/wayland-1", EAGAIN, ""},
        {"given as a link", {"sock"}, "wayland-1", EAGAIN, "", "wayland-1"},
        {"given as the lock file", {"wayland-1"}, "wayland-0.lock", EAGAIN, ""},
        {"given but nobody listens", {"wayland-1"}, "wayland-1", EAGAIN, "", nullptr, false, true},
        {"a dead socket beside a live one", {"wayland-0", "wayland-1"}, nullptr, 0, "wayland-1", nullptr, false, true},
    };
    for (const Case& c : cases) {
        if (c.foreignFile && geteuid() != 0) continue;
        orvo_test::TempDir runtime("orvo-wl-");
        runtime.writeFile("wayland-0.lock", "");
        std::vector<std::unique_ptr<ListeningSocket>> sockets;
        std::filesystem::create_directory(runtime / "sub");
        for (const char* name : c.sockets) {
            sockets.push_back(std::make_unique<ListeningSocket>(runtime / name));
            ASSERT_TRUE(sockets.back()->listening) << c.name;
        }
        if (c.staleFirst) sockets.front().reset();
        if (c.foreignFile) {
            ASSERT_EQ(lchown((runtime / c.sockets[0]).c_str(), 4242, 4242), 0);
        }
        if (c.link) std::filesystem::create_symlink(runtime / c.sockets[0], runtime / c.link);
        std::map<std::string, std::string> variables;
        if (c.given) variables["WAYLAND_DISPLAY"] = c.given;
        SessionLaunchDraft draft;
        std::error_code error;
        EXPECT_EQ(findWaylandDisplay(draft, variables, runtime.path(), getuid(), error), c.error == 0) << c.name;
        EXPECT_EQ(error.value(), c.error) << c.name;
        EXPECT_EQ(draft.waylandDisplay, c.found) << c.name;
        EXPECT_EQ(variables["WAYLAND_DISPLAY"], c.error == 0 ? c.found : (c.given ? c.given : "")) << c.name;
    }
    std::error_code error;
    SessionLaunchDraft draft;
    std::map<std::string, std::string> variables;
    EXPECT_FALSE(findWaylandDisplay(draft, variables, "/nonexistent-orvo-runtime", getuid(), error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << "the iteration error as it is";
}

// The user's own manager on /run/user/<uid>/bus, as the user, whose
// Environment each case sets.
class UserManagerEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "makes a user and its runtime folder";
        const auto uid = orvo_test::ensureTestUser("orvolm");
        ASSERT_TRUE(uid);
        uid_ = *uid;
        runtime_ = orvo_test::ensureUserRuntimeDirectory(uid_);
        orvo_test::DbusDaemonOptions options;
        options.user = uid_;
        options.socketPath = (runtime_ / "bus").string();
        bus_ = std::make_unique<orvo_test::DbusDaemon>(orvo_test::DbusDaemon::Kind::Session, options);
        ASSERT_TRUE(bus_->ok()) << bus_->error();
        manager_ = bus_->startMock({"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                    "org.freedesktop.systemd1.Manager"},
                                   "org.freedesktop.systemd1");
        ASSERT_TRUE(manager_);
        ASSERT_EQ(bus_->call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                             "org.freedesktop.DBus.Mock.AddProperty",
                             {"org.freedesktop.systemd1.Manager", "Environment", "<@as []>"})
                      .exitCode,
                  0);
    }

    void setManagerEnvironment(const std::vector<std::string>& strings) {
        std::string list = "@as [";
        for (const std::string& entry : strings) list += (list.back() == '[' ? "'" : ", '") + entry + "'";
        ASSERT_EQ(bus_->updateProperties("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                         "org.freedesktop.systemd1.Manager", "{'Environment': <" + list + "]>}")
                      .exitCode,
                  0);
    }

    std::string runtime() const { return runtime_.string(); }

    uid_t uid_ = 0;
    std::filesystem::path runtime_;
    std::unique_ptr<orvo_test::DbusDaemon> bus_;
    std::unique_ptr<orvo_test::BackgroundProcess> manager_;
};

TEST_F(UserManagerEnvironmentTest, SessionPartOfTheEnvironmentComesFromTheUserManager) {
    const std::string run = runtime();
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/bus";
    struct Case {
        const char* what;
        const char* type;
        const char* draftDisplay;
        std::vector<std::string> manager;
        int error;  // 0: loaded
        std::vector<std::string> environment;
        const char* display = "";
    };
    const Case cases[] = {
        {"x11 session",
         "x11",
         "",
         {"DISPLAY=:5", "LANG=C", "XDG_RUNTIME_DIR=" + run, "XDG_SESSION_TYPE=x11", "XDG_CONFIG_HOME=relative",
          "XDG_DATA_HOME=/abs/data", "XDG_CACHE_HOME=", "WAYLAND_DISPLAY=wayland-0", "LC_ALL=", "TEST_SERVER_IP=",
          "PATH=/evil"},
         0,
         {bus, "DISPLAY=:5", "LANG=C", "TEST_SERVER_IP=", "XDG_DATA_HOME=/abs/data", "XDG_RUNTIME_DIR=" + run,
          "XDG_SEAT=seat0", "XDG_SESSION_TYPE=x11"},
         ":5"},
        {"display agrees with logind's", "x11", ":5", {"DISPLAY=:5"}, 0,
         {bus, "DISPLAY=:5", "XDG_RUNTIME_DIR=" + run, "XDG_SEAT=seat0", "XDG_SESSION_TYPE=x11"}, ":5"},
        {"display differs from logind's", "x11", ":5", {"DISPLAY=:6"}, EAGAIN, {}, ":5"},
        {"no display", "x11", "", {"LANG=C"}, EAGAIN, {}},
        {"empty display", "x11", "", {"DISPLAY="}, EAGAIN, {}},
        {"another runtime folder", "x11", "", {"DISPLAY=:5", "XDG_RUNTIME_DIR=/run/user/0"}, EAGAIN, {}, ":5"},
        {"another session type", "x11", "", {"DISPLAY=:5", "XDG_SESSION_TYPE=wayland"}, EAGAIN, {}},
        {"wayland without a display socket", "wayland", "", {"DISPLAY=:5"}, EAGAIN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setManagerEnvironment(c.manager);
        const SessionTarget target{"seat0", "c1", uid_, "user", c.type, 1};
        SessionLaunchDraft draft{&target, c.draftDisplay, "", {}};
        std::string stage;
        std::error_code error;
        EXPECT_EQ(draft.loadUserManagerEnvironment(stage, error), c.error == 0);
        EXPECT_EQ(error.value(), c.error) << error.message();
        EXPECT_EQ(stage, "target_validate");
        EXPECT_EQ(draft.environment, c.environment);
        if (c.error == 0) {
            EXPECT_EQ(draft.display, c.display);
        }
    }
}

TEST_F(UserManagerEnvironmentTest, WaylandSessionTakesTheUsersLiveDisplaySocket) {
    const std::string socket = (runtime_ / "wayland-3").string();
    orvo_test::BackgroundProcess compositor(
        {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(uid_), "--clear-groups", "socat",
         "UNIX-LISTEN:" + socket + ",fork", "OPEN:/dev/null"});
    ASSERT_TRUE(orvo_test::waitFor([&] { return displayServerProcess(socket, false, uid_).has_value(); }));
    setManagerEnvironment({"DISPLAY=:5", "LANG=C"});
    const SessionTarget target{"seat0", "c1", uid_, "user", "wayland", 1};
    SessionLaunchDraft draft{&target, "", "", {}};
    std::string stage;
    std::error_code error;
    ASSERT_TRUE(draft.loadUserManagerEnvironment(stage, error)) << error.message();
    EXPECT_EQ(draft.waylandDisplay, "wayland-3");
    EXPECT_EQ(draft.environment,
              (std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime() + "/bus", "DISPLAY=:5",
                                        "LANG=C", "WAYLAND_DISPLAY=wayland-3", "XDG_RUNTIME_DIR=" + runtime(),
                                        "XDG_SEAT=seat0", "XDG_SESSION_TYPE=wayland"}));
}

// A Wayland desktop of the test user: logind on a private system bus knows
// its session, the user's compositor listens on wayland-4 and this process
// stands in for the session leader.
class WaylandLaunchContextTest : public UserManagerEnvironmentTest {
protected:
    void SetUp() override {
        UserManagerEnvironmentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(system_.ok()) << system_.error();
        system_.exportAddress();
        logind_ = system_.startMock({"--template", "logind"}, "org.freedesktop.login1");
        ASSERT_TRUE(logind_) << "python3-dbusmock";
        ASSERT_EQ(system_.call("org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.DBus.Mock.AddMethod",
                               {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                                "raise dbus.exceptions.DBusException('none', "
                                "name='org.freedesktop.login1.NoSessionForPID')"})
                      .exitCode,
                  0);
        const std::string socket = (runtime_ / "wayland-4").string();
        compositor_ = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{
            "setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(uid_), "--clear-groups",
            "socat", "UNIX-LISTEN:" + socket + ",fork", "OPEN:/dev/null"});
        ASSERT_TRUE(orvo_test::waitFor([&] { return displayServerProcess(socket, false, uid_).has_value(); }));
        setManagerEnvironment({"LANG=C"});
    }

    // A logind session of the user with `properties` over a live local one.
    void addSession(const std::string& id, bool active, const std::string& properties) {
        const std::string base = "'Type': <'wayland'>, 'Class': <'user'>, 'Display': <''>, 'Remote': <false>, "
                                 "'TimestampMonotonic': <uint64 500>, 'Leader': <uint32 " +
                                 std::to_string(getpid()) + ">";
        ASSERT_FALSE(system_.addLogindSession(id, "seat0", uid_, "orvolm", active,
                                              "{" + base + (properties.empty() ? "" : ", " + properties) + "}")
                         .empty());
    }
    // Takes a case's sessions out of the user's local ones.
    void retire(const std::string& id) {
        system_.updateProperties("org.freedesktop.login1", "/org/freedesktop/login1/session/" + id,
                                 "org.freedesktop.login1.Session", "{'Remote': <true>}");
    }

    orvo_test::DbusDaemon system_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> logind_;
    std::unique_ptr<orvo_test::BackgroundProcess> compositor_;
};

TEST_F(WaylandLaunchContextTest, OnlyTheLiveLocalSessionAsLogindKnowsItGetsAContext) {
    struct Case {
        const char* what;
        bool active;
        std::string properties;  // over the live local session
        uint64_t targetCreated;  // the target's idea of when the session was made
        int error;               // 0: a context
        bool secondLocalSession = false;
        const char* sessionClass = "user";
    };
    const Case cases[] = {
        {"live local session", true, "", 500, 0},
        {"not active", false, "", 500, EAGAIN},
        {"remote", true, "'Remote': <true>", 500, EAGAIN},
        {"not graphical", true, "'Type': <'tty'>", 500, EAGAIN},
        {"made at another time", true, "", 501, EAGAIN},
        {"leader gone", true, "'Leader': <uint32 2147483000>", 500, EAGAIN},
        {"a second local session of the user", true, "", 500, EACCES, true},
        {"the greeter", true, "'Class': <'greeter'>", 500, 0, false, "greeter"},
        {"a background session", true, "'Class': <'background'>", 500, EAGAIN, false, "background"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "w" + std::to_string(++n);
        addSession(id, c.active, c.properties);
        if (c.secondLocalSession) addSession(id + "b", false, "");
        const SessionTarget target{"seat0", id, uid_, c.sessionClass, "wayland", c.targetCreated};
        std::error_code error = std::make_error_code(std::errc::io_error);  // a caller's earlier failure
        const auto context = prepareSessionLaunchContext(target, error);
        EXPECT_EQ(context.has_value(), c.error == 0);
        EXPECT_EQ(error.value(), c.error) << error.message();
        if (context) {
            const auto& environment = context->environment;
            for (const std::string& entry : {std::string("WAYLAND_DISPLAY=wayland-4"), "XDG_SESSION_ID=" + id,
                                             std::string("XDG_SESSION_TYPE=wayland"), std::string("LANG=C")}) {
                EXPECT_NE(std::find(environment.begin(), environment.end(), entry), environment.end()) << entry;
            }
            EXPECT_EQ(context->xauthoritySource, "");
        }
        retire(id);
        if (c.secondLocalSession) retire(id + "b");
    }
}

// The lighter check for a user's own session: any live local graphical
// session of a user other than root, active or not, but not one closing.
TEST_F(WaylandLaunchContextTest, AUsersOwnContextNeedsOnlyALiveLocalSessionOfThatUser) {
    struct Case {
        const char* what;
        std::string properties;
        const char* sessionClass;
        uint64_t targetCreated;
        int error;
    };
    const Case cases[] = {
        {"online, not active", "'State': <'online'>", "user", 500, 0},
        {"closing", "'State': <'closing'>", "user", 500, EACCES},
        {"remote", "'State': <'online'>, 'Remote': <true>", "user", 500, EACCES},
        {"the greeter", "'State': <'online'>, 'Class': <'greeter'>", "greeter", 500, EACCES},
        {"a background session", "'State': <'online'>, 'Class': <'background'>", "background", 500, EACCES},
        {"made at another time", "'State': <'online'>", "user", 501, EACCES},
        // A record logind gives with a field of the wrong type is no answer.
        {"a state that is no text", "'State': <uint32 1>", "user", 500, EPROTO},
        {"a display that is no text", "'State': <'online'>, 'Display': <uint32 1>", "user", 500, EPROTO},
        {"a start that is no number", "'State': <'online'>, 'TimestampMonotonic': <'500'>", "user", 500, EPROTO},
        {"a user that is no record", "'State': <'online'>, 'User': <uint32 1000>", "user", 500, EPROTO},
        {"a seat that is no record", "'State': <'online'>, 'Seat': <'seat0'>", "user", 500, EPROTO},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "u" + std::to_string(++n);
        addSession(id, false, c.properties);
        const SessionTarget target{"seat0", id, uid_, c.sessionClass, "wayland", c.targetCreated};
        std::error_code error = std::make_error_code(std::errc::io_error);  // a caller's earlier failure
        const auto context = prepareUserSessionLaunchContext(target, error);
        EXPECT_EQ(context.has_value(), c.error == 0);
        EXPECT_EQ(error.value(), c.error) << error.message();
        if (context) {
            const auto& environment = context->environment;
            EXPECT_NE(std::find(environment.begin(), environment.end(), "XDG_SESSION_ID=" + id), environment.end());
            EXPECT_NE(std::find(environment.begin(), environment.end(), "LANG=C"), environment.end());
        }
        retire(id);
    }
    std::error_code error;
    EXPECT_FALSE(prepareUserSessionLaunchContext({"seat0", "absent", uid_, "user", "wayland", 500}, error));
    EXPECT_NE(error.value(), 0) << "a session logind does not know";

    // Root's own session is no user's.
    ASSERT_FALSE(system_.addLogindSession("root1", "seat0", 0, "root", false,
                                          "{'Type': <'wayland'>, 'Class': <'user'>, 'Display': <''>, "
                                          "'Remote': <false>, 'State': <'online'>, 'TimestampMonotonic': <uint64 500>, "
                                          "'Leader': <uint32 " + std::to_string(getpid()) + ">}")
                     .empty());
    EXPECT_FALSE(prepareUserSessionLaunchContext({"seat0", "root1", 0, "user", "wayland", 500}, error));
    EXPECT_EQ(error.value(), EACCES) << error.message();
    retire("root1");
}

// An X11 desktop: its server listens on the abstract name of its display
// (here root's listener stands in), and its authority file comes with it.
TEST_F(WaylandLaunchContextTest, AnX11DesktopGetsItsDisplayAndAuthority) {
    const int number = 7000 + getpid() % 2000;
    const std::string display = ":" + std::to_string(number);
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    const int listener = listenOnAbstractName(name);
    ASSERT_GE(listener, 0);
    orvo_test::TempDir folder("orvo-x11-");
    const std::string authority = (folder / "Xauthority").string();
    std::ofstream(authority) << "cookie";
    ASSERT_EQ(chown(authority.c_str(), uid_, uid_), 0);
    ASSERT_EQ(chmod(authority.c_str(), 0600), 0);
    setManagerEnvironment({"DISPLAY=" + display, "XAUTHORITY=" + authority, "LANG=C"});

    struct Case {
        const char* what;
        std::string logindDisplay;
        int error;  // 0: a context
    };
    const Case cases[] = {
        {"the display logind names", display, 0},
        {"a root server of a display logind does not name", "", EACCES},
        {"no server on the display", ":" + std::to_string(number + 1), EAGAIN},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == EAGAIN) setManagerEnvironment({"DISPLAY=" + c.logindDisplay, "XAUTHORITY=" + authority});
        const std::string id = "x" + std::to_string(++n);
        addSession(id, true, "'Type': <'x11'>, 'Display': <'" + c.logindDisplay + "'>");
        const SessionTarget target{"seat0", id, uid_, "user", "x11", 500};
        std::error_code error;
        const auto context = prepareSessionLaunchContext(target, error);
        EXPECT_EQ(context.has_value(), c.error == 0);
        EXPECT_EQ(error.value(), c.error) << error.message();
        if (context) {
            EXPECT_EQ(context->xauthoritySource, "environment");
            const auto& environment = context->environment;
            for (const std::string& entry : {"DISPLAY=" + display, "XAUTHORITY=" + authority,
                                             std::string("XDG_SESSION_TYPE=x11"), "XDG_SESSION_ID=" + id}) {
                EXPECT_EQ(std::count(environment.begin(), environment.end(), entry), 1) << entry;
            }
            EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                                    [](const std::string& entry) { return entry.rfind("WAYLAND_DISPLAY=", 0) == 0; }),
                      0);
        }
        retire(id);
    }
    close(listener);
}

// A manager whose environment is not a list of strings, and a bus with no
// manager on it, give no environment.
TEST_F(UserManagerEnvironmentTest, AnUnusableManagerAnswerGivesNoEnvironment) {
    ASSERT_EQ(bus_->updateProperties("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", "{'Environment': <'DISPLAY=:5'>}")
                  .exitCode,
              0);
    const SessionTarget target{"seat0", "c1", uid_, "user", "x11", 1};
    for (const auto& [what, expected] : {std::pair{"not a list", EPROTO}, std::pair{"no manager", EIO}}) {
        SCOPED_TRACE(what);
        if (expected == EIO) {
            manager_.reset();
            ASSERT_TRUE(orvo_test::waitFor([&] {
                return bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                                  {"org.freedesktop.systemd1"})
                           .exitCode != 0;
            }));
        }
        SessionLaunchDraft draft{&target, "", "", {}};
        std::string stage;
        std::error_code error;
        EXPECT_FALSE(draft.loadUserManagerEnvironment(stage, error));
        EXPECT_EQ(error.value(), expected) << error.message();
        EXPECT_EQ(stage, "manager_query");
        EXPECT_TRUE(draft.environment.empty());
    }
}

// The runtime folder and its bus must be the user's own and closed to
// others before the user's manager is asked anything.
TEST_F(UserManagerEnvironmentTest, RuntimeFolderAndBusMustBeTheUsers) {
    setManagerEnvironment({"DISPLAY=:5"});
    const std::string bus = (runtime_ / "bus").string(), aside = (runtime_ / "bus.aside").string();
    std::unique_ptr<ListeningSocket> standIn;
    // The user's bus moved aside and another socket of the user's in its
    // place: one root listens on, or one nobody listens on.
    auto replaceBus = [&](bool listening) {
        rename(bus.c_str(), aside.c_str());
        standIn = std::make_unique<ListeningSocket>(bus);
        if (!listening) standIn.reset();
        lchown(bus.c_str(), uid_, uid_);
    };
    auto restoreBus = [&] {
        standIn.reset();
        std::filesystem::remove(bus);
        rename(aside.c_str(), bus.c_str());
    };
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
        int error;
    };
    const Case cases[] = {
        {"as made", [] {}, [] {}, 0},
        {"folder open to others", [&] { chmod(runtime_.c_str(), 0701); }, [&] { chmod(runtime_.c_str(), 0700); },
         EACCES},
        {"folder open to the group", [&] { chmod(runtime_.c_str(), 0710); }, [&] { chmod(runtime_.c_str(), 0700); },
         EACCES},
        {"folder of another owner", [&] { lchown(runtime_.c_str(), 0, 0); },
         [&] { lchown(runtime_.c_str(), uid_, uid_); }, EACCES},
        {"bus of another owner", [&] { lchown(bus.c_str(), 0, 0); }, [&] { lchown(bus.c_str(), uid_, uid_); },
         EACCES},
        {"no bus", [&] { rename(bus.c_str(), aside.c_str()); }, [&] { rename(aside.c_str(), bus.c_str()); },
         EAGAIN},
        {"bus is not a socket",
         [&] {
             rename(bus.c_str(), aside.c_str());
             std::ofstream(bus) << "";
             lchown(bus.c_str(), uid_, uid_);
         },
         [&] { rename(aside.c_str(), bus.c_str()); }, EACCES},
        {"bus served by another user", [&] { replaceBus(true); }, restoreBus, EACCES},
        {"bus nobody listens on", [&] { replaceBus(false); }, restoreBus, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply();
        const SessionTarget target{"seat0", "c1", uid_, "user", "x11", 1};
        SessionLaunchDraft draft{&target, "", "", {}};
        std::string stage;
        std::error_code error;
        const bool loaded = draft.loadUserManagerEnvironment(stage, error);
        c.undo();
        EXPECT_EQ(loaded, c.error == 0);
        EXPECT_EQ(error.value(), c.error) << error.message();
        EXPECT_EQ(stage, c.error == 0 ? "target_validate" : "manager_query");
    }
    const SessionTarget absent{"seat0", "c1", 4293000000u, "user", "x11", 1};
    ASSERT_TRUE(std::filesystem::exists(bus));
    SessionLaunchDraft draft{&absent, "", "", {}};
    std::string stage;
    std::error_code error;
    EXPECT_FALSE(draft.loadUserManagerEnvironment(stage, error));
    EXPECT_EQ(error.value(), EAGAIN) << "no runtime folder yet";
}
}  // namespace
}  // namespace server
