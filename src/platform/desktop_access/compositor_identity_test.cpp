// Who serves a desktop socket and which display a process runs on, against a
// listener of the test's own and a child with an environment of its own.
#include "platform/desktop_access/compositor_identity.h"

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

// A listening socket at `path`, which may fill the whole of sun_path (the
// kernel takes a name without its NUL); -1 when it cannot be made.
int listenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() > sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.native().size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A path of exactly `length` bytes inside `dir`.
fs::path pathOfLength(const orvo_test::TempDir& dir, std::size_t length) {
    const std::string head = dir.path().string() + "/";
    return head + std::string(length - head.size(), 's');
}

TEST(CompositorIdentityTest, OnlyASocketServedByTheExpectedUserConnects) {
    orvo_test::TempDir dir("orvo-owner-");
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    const fs::path atTheLimit = pathOfLength(dir, longest);
    const int listener = listenAt(atTheLimit);
    ASSERT_GE(listener, 0);

    pid_t peer = 0;
    const int fd = connectOwnerSocket(atTheLimit, ::getuid(), &peer);
    EXPECT_GE(fd, 0) << "a path of " << longest << " bytes";
    EXPECT_EQ(peer, ::getpid());
    if (fd >= 0) {
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed back blocking";
        ::close(fd);
    }
    EXPECT_EQ(connectOwnerSocket(atTheLimit, ::getuid() + 1), -1) << "served by another user";
    EXPECT_EQ(connectOwnerSocket(dir / "none", ::getuid()), -1) << "nothing listens";
    // A relative name that would reach a listener from the working folder.
    const int near = listenAt(dir / "near");
    ASSERT_GE(near, 0);
    const fs::path workingFolder = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(connectOwnerSocket("near", ::getuid()), -1) << "a relative path";
    fs::current_path(workingFolder);
    ::close(near);
    ::close(listener);

    // A name that fills sun_path with no room for its NUL is refused even
    // though a listener holds it.
    const fs::path pastTheLimit = pathOfLength(dir, longest + 1);
    const int full = listenAt(pastTheLimit);
    ASSERT_GE(full, 0);
    EXPECT_EQ(connectOwnerSocket(pastTheLimit, ::getuid()), -1) << "a path of " << longest + 1 << " bytes";
    ::close(full);
}

// Seen from a process in a newer pid namespace, a server outside it has pid
// 0: it cannot be told apart from any other process and is refused.
TEST(CompositorIdentityTest, AServerWhosePidIsNotVisibleIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a new pid namespace needs root";
    orvo_test::TempDir dir("orvo-owner-");
    const int outside = listenAt(dir / "outside");
    ASSERT_GE(outside, 0);
    constexpr int kNoNamespace = 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNoNamespace);
        const pid_t inner = ::fork();
        if (inner < 0) ::_exit(kNoNamespace);
        if (inner == 0) {
            // The first process of the new namespace is its pid 1.
            const int inside = listenAt(dir / "inside");
            pid_t peer = -1;
            if (inside < 0 || connectOwnerSocket(dir / "inside", ::getuid(), &peer) < 0 || peer != 1) ::_exit(4);
            ::_exit(connectOwnerSocket(dir / "outside", ::getuid()) == -1 ? 0 : 5);
        }
        int status = 0;
        ::waitpid(inner, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(outside);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no new pid namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: a visible server was refused; 5: a server of pid 0 was taken";
}

TEST(CompositorIdentityTest, TheDisplayComesFromTheProcesssOwnEnvironment) {
    EXPECT_EQ(displayWithoutScreen(":1.0"), ":1");
    EXPECT_EQ(displayWithoutScreen(":1"), ":1");
    EXPECT_EQ(displayWithoutScreen(":1.1"), ":1.1");
    EXPECT_EQ(displayWithoutScreen(":10"), ":10");

    struct Case {
        std::map<std::string, std::optional<std::string>> environment;
        const char* display;
        bool runsOn;
    };
    const Case cases[] = {
        {{{"DISPLAY", ":7.0"}, {"XDG_SESSION_TYPE", "x11"}}, ":7", true},
        {{{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}, ":7.0", true},
        {{{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}, ":70", false},
        {{{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}, "", false},
        {{{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "wayland"}}, ":7", false},
        {{{"DISPLAY", ":7"}}, ":7", false},
        {{{"XDG_SESSION_TYPE", "x11"}}, ":7", false},
        {{{"DISPLAY", ""}, {"XDG_SESSION_TYPE", "x11"}}, "", false},
    };
    for (const Case& c : cases) {
        orvo_test::ProcessOptions options;
        options.clearEnvironment = true;
        options.environment = c.environment;
        options.environment["ORVO_IDENTITY_MARK"] = "1";
        orvo_test::BackgroundProcess child({"/bin/sleep", "60"}, options);
        ASSERT_TRUE(
            orvo_test::waitFor([&] { return processEnvironmentValue(child.pid(), "ORVO_IDENTITY_MARK").has_value(); }));
        const std::string display = c.environment.count("DISPLAY") ? *c.environment.at("DISPLAY") : "(none)";
        EXPECT_EQ(processRunsOnX11Display(child.pid(), c.display), c.runsOn) << display << " vs " << c.display;
        EXPECT_EQ(processEnvironmentValue(child.pid(), "DISPLAY"),
                  c.environment.count("DISPLAY") ? c.environment.at("DISPLAY") : std::nullopt);
        EXPECT_EQ(processEnvironmentValue(child.pid(), "ORVO_IDENTITY"), std::nullopt) << "a prefix of a name";
        EXPECT_EQ(processEnvironmentValue(child.pid(), "IDENTITY_MARK"), std::nullopt) << "a suffix of a name";
    }
    EXPECT_EQ(processEnvironmentValue(999999999, "DISPLAY"), std::nullopt) << "no such process";
}

}  // namespace
}  // namespace platform::detail
