/*
 * Exercises the listening server and its lock and probe helpers on real files below a temporary
 * directory. Servers get that directory as runtime override or inside an explicit endpoint, while
 * clients that connect by name are pointed at it through XDG_RUNTIME_DIR. Dead sockets, foreign
 * files and killed owners are put at the path first; then a listen, reservation or removal is
 * tried, and both the result and what is left on disk are checked. Cases about a second user need
 * root and are skipped otherwise, so they come last in their tests. Tests that alter the process's
 * own descriptors run in a child.
 */
#include "shared/protocols/ipc/local_socket_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "peer_programs.h"
#include "shared/protocols/ipc/local_endpoint_lock.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace utils {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An error of 0 states that no errno came with the result, as with invalid_argument and
// invalid_state.
void expectResult(const LocalSocketResult& result, LocalSocketStatus status, int error) {
    EXPECT_EQ(result.status, status) << result.status;
    EXPECT_EQ(result.detail.value(), error) << result.detail.message();
}

// Gives up after 500 rounds of 10 ms, about five seconds. The status is taken without following
// links, so an entry of any type counts, a dangling link too.
bool waitForPath(const fs::path& path) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(fs::symlink_status(path))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A socket file nobody listens on, as a killed process leaves it.
void makeDeadSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field; the zeroed structure supplies the final NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The bind creates the file, and closing the descriptor afterwards does not remove it, which
    // is what leaves the socket dead.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct FileFacts {
    uid_t uid;
    mode_t mode;
};

// Looks at the entry itself, not at a link's target. The mask drops the file type, so a private
// socket compares equal to plain 0600.
FileFacts factsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_mode & 07777};
}

// Builds the expected path from the same helpers the library offers, so the tests don't spell out
// the layout of the runtime directory.
std::string derivedPath(const fs::path& base, const std::string& name) {
    return (localSocketRuntimeDirectory(base) / localEndpointFileName(name)).string();
}

TEST(LocalSocketServerTest, LiveOwnerKeepsTheEndpointAndAKilledOneLosesIt) {
    orvo_test::TempDir dir;
    orvo_test::PeerPrograms peers("bin", {"peer"});
    const std::string path = derivedPath(dir.path(), "contested");
    {
        orvo_test::BackgroundProcess owner({peers.program("peer").string(), "listen", "contested", dir.path().string()});
        // The file shows that the other process has bound its socket; without this wait the second
        // server could get there first.
        ASSERT_TRUE(waitForPath(path));
        auto second = LocalSocketServer::create(dir.path().string());
        expectResult(second->listen("contested"), LocalSocketStatus::access_denied, EADDRINUSE);
        // SIGKILL can't be caught, so the owner gets no chance to clean up.
        owner.stop(SIGKILL);
    }
    // The killed owner left its socket file and lock file behind.
    ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
    // The lock file is still there when the next listen succeeds, so its mere existence must not
    // count as a live owner.
    ASSERT_TRUE(fs::exists(path + ".lock"));
    auto next = LocalSocketServer::create(dir.path().string());
    ASSERT_TRUE(next->listen("contested").ok());
    auto client = LocalSocket::create();
    // The server was given the directory directly, but this client knows only a name and finds the
    // same directory through the environment.
    std::optional<orvo_test::ScopedEnvironment> runtimeDir(std::in_place, "XDG_RUNTIME_DIR", dir.path().string());
    // accept blocks until a client is there, so it runs on its own thread while this one connects.
    auto accepting = std::async(std::launch::async, [&] { return next->accept(); });
    EXPECT_TRUE(client->connect("contested", 2000).ok());
    EXPECT_TRUE(accepting.get().ok());
    runtimeDir.reset();

    // A second server in this process is refused by the lock as well.
    expectResult(LocalSocketServer::create(dir.path().string())->listen("contested"), LocalSocketStatus::access_denied,
                 EADDRINUSE);
}

TEST(LocalSocketServerTest, ForeignFilesAtTheSocketPathStay) {
    orvo_test::TempDir dir;
    const std::string path = derivedPath(dir.path(), "occupied");
    fs::create_directories(fs::path(path).parent_path());
    // The folder is made by hand, private from the start, because the foreign file has to be in
    // place before listen runs.
    fs::permissions(fs::path(path).parent_path(), fs::perms(0700));
    dir.writeFile(fs::relative(path, dir.path()).string(), "not a socket");
    expectResult(LocalSocketServer::create(dir.path().string())->listen("occupied"), LocalSocketStatus::access_denied,
                 EACCES);
    // The refusal alone is not enough: the content shows the file was neither replaced nor
    // truncated.
    EXPECT_EQ(orvo_test::readFile(path), "not a socket");

    const auto other = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!other) GTEST_SKIP() << "needs root and a second user";
    const std::string deadPath = derivedPath(dir.path(), "dead-foreign");
    makeDeadSocket(deadPath);
    // Giving a file to another user takes root, hence the skip above. The socket is dead, so only
    // its owner can be the reason for the refusal.
    ASSERT_EQ(::lchown(deadPath.c_str(), *other, static_cast<gid_t>(-1)), 0);
    expectResult(LocalSocketServer::create(dir.path().string())->listen("dead-foreign"),
                 LocalSocketStatus::access_denied, EACCES);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(deadPath)));
}

TEST(LocalSocketServerTest, ExplicitEndpointPathsMustBeNormalAndReachable) {
    orvo_test::TempDir dir;
    // With no write bit for group or others, the base passes as a step on the way and each case
    // fails for its own reason.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string base = dir.path().string();
    struct Case {
        std::string path;
        LocalSocketStatus status;
        int error;
    };
    // The first three differ from their normal form, for example "a/../e.sock" from "e.sock", and
    // are refused before any directory is opened. "missing" is not the last folder, so it is not
    // created and the walk ends with ENOENT. The relative path fails the argument check and
    // carries no errno.
    const Case cases[] = {
        {base + "/a/../e.sock", LocalSocketStatus::access_denied, EACCES},
        {base + "/./e.sock", LocalSocketStatus::access_denied, EACCES},
        {base + "//e.sock", LocalSocketStatus::access_denied, EACCES},
        {base + "/missing/parent/e.sock", LocalSocketStatus::io_error, ENOENT},
        {"relative/e.sock", LocalSocketStatus::invalid_argument, 0},
    };
    for (const auto& c : cases) {
        auto server = LocalSocketServer::create(ExplicitEndpoint{c.path, ::geteuid(), ::geteuid()});
        expectResult(server->listen(""), c.status, c.error);
        // The first failure, whatever its kind, leaves the server failed, so a second listen is
        // refused for its state alone.
        expectResult(server->listen(""), LocalSocketStatus::invalid_state, 0);
    }
}

// Every folder on the way to an explicit endpoint must be one nobody else
// can swap: not writable by others unless sticky and root's; the last one
// private to the owner and never a shared sticky folder itself.
TEST(LocalSocketServerTest, ExplicitEndpointFoldersMustBeTrusted) {
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const uid_t self = ::geteuid();
    struct Case {
        const char* folder;  // made below the base with `mode`; the second user's if foreignFolder
        mode_t mode;
        bool foreignFolder;
        const char* endpoint;  // below the base
        bool foreignEndpoint;  // the endpoint belongs to the second user
        int error;             // 0: listens, and the socket's folder ends 0700
    };
    // In "group" and "others" one write bit is enough for a refusal: 0770 has it for the group,
    // 0757 for everyone else. "userSticky" has the sticky bit but is not root's, so the bit
    // doesn't excuse its mode. "rootlast" is private, yet belongs to root while the endpoint is
    // the second user's. In "usersOwn" root makes the folder "e" and hands it over.
    const Case cases[] = {
        {"group", 0770, false, "group/e/ipc.sock", false, EACCES},
        {"others", 0757, false, "others/e/ipc.sock", false, EACCES},
        {"plain", 0755, false, "plain/e/ipc.sock", false, 0},
        {"wide", 0755, false, "wide/ipc.sock", false, 0},
        {"stickylast", 01777, false, "stickylast/ipc.sock", false, EACCES},
        {"trailing", 0755, false, "trailing/", false, EACCES},
        {"sticky", 01777, false, "sticky/e/ipc.sock", false, 0},
        {"rootlast", 0700, false, "rootlast/ipc.sock", true, EACCES},
        {"foreign", 0755, true, "foreign/e/ipc.sock", false, EACCES},
        {"userSticky", 01777, true, "userSticky/e/ipc.sock", true, EACCES},
        {"usersOwn", 0755, true, "usersOwn/e/ipc.sock", true, 0},
    };
    const auto second = self == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    // Without a second user this falls back to the own uid, but the cases that would use it are
    // skipped first.
    const uid_t other = second.value_or(self);
    for (const Case& c : cases) {
        // This case expects the folder to be root's, which holds only when the test itself runs as
        // root.
        const bool sharedWithRoot = std::string_view(c.folder) == "sticky";
        // The skip leaves the whole test, so the cases that need no second user must stay at the
        // front of the table.
        if ((c.foreignFolder || c.foreignEndpoint || sharedWithRoot) && !second) {
            GTEST_SKIP() << "the rest needs root and a second user";
        }
        const fs::path folder = dir / c.folder;
        fs::create_directory(folder);
        // Set separately because create_directory takes no mode and the umask would have a say in
        // it.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0) << c.folder;
        if (c.foreignFolder) {
            ASSERT_EQ(::chown(folder.c_str(), other, static_cast<gid_t>(-1)), 0);
        }
        const uid_t owner = c.foreignEndpoint ? other : self;
        const std::string path = (dir / c.endpoint).string();
        auto server = LocalSocketServer::create(ExplicitEndpoint{path, owner, owner});
        const LocalSocketResult result = server->listen("");
        if (c.error != 0) {
            expectResult(result, LocalSocketStatus::access_denied, c.error);
            EXPECT_FALSE(fs::is_socket(fs::symlink_status(path))) << c.endpoint;
            // The endpoint's folder is judged before its mode is touched, so even "stickylast"
            // keeps its 01777.
            EXPECT_EQ(factsOf(folder).mode, c.mode) << c.endpoint << ": a refused endpoint changes nothing";
        } else {
            ASSERT_TRUE(result.ok()) << c.endpoint << " " << result.detail.message();
            // Holds for a folder the server made, like "plain/e", and for an existing one it
            // tightened, like "wide", which goes from 0755 to 0700.
            EXPECT_EQ(factsOf(fs::path(path).parent_path()).mode, 0700u) << c.endpoint;
        }
    }
}

// A bad name or runtime folder is the caller's mistake, refused before
// anything is made; the server is failed afterwards.
TEST(LocalSocketServerTest, BadNamesAndRuntimeFoldersAreRefusedFirst) {
    orvo_test::TempDir dir;
    // Two bad runtime folders, one relative and one with a byte that is not valid UTF-8, then two
    // bad names, one with a slash and one empty.
    const struct {
        std::string runtime;
        std::string name;
    } cases[] = {
        {"relative/runtime", "name"},
        {std::string("bad\xff"), "name"},
        {dir.path().string(), "a/b"},
        {dir.path().string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime + " " + c.name);
        auto server = LocalSocketServer::create(c.runtime);
        expectResult(server->listen(c.name), LocalSocketStatus::invalid_argument, 0);
        // Even a good name is refused now, because the first mistake has used up the server.
        expectResult(server->listen("name"), LocalSocketStatus::invalid_state, 0);
        EXPECT_TRUE(server->boundPath().empty());
    }
    // The temporary directory was the runtime folder of the two bad names, so not even the folder
    // for the sockets may appear in it.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing made for a refused name";
    auto server = LocalSocketServer::create(dir.path().string());
    ASSERT_TRUE(server->listen("name").ok());
    EXPECT_EQ(server->boundPath(), derivedPath(dir.path(), "name"));
    const FileFacts socket = factsOf(server->boundPath());
    EXPECT_EQ(socket.uid, ::geteuid());
    // The mode is set after the bind, so it does not depend on the umask of the test run.
    EXPECT_EQ(socket.mode, 0600u);
}

TEST(LocalSocketServerTest, RootBindsAnEndpointForAnotherUser) {
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user || !orvo_test::canRunAsOtherUser()) GTEST_SKIP() << "needs root, a second user and setpriv";
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    // Not created here: the server has to make this folder itself and give it to the user.
    const fs::path folder = dir / "session";
    const fs::path path = folder / "ipc.sock";
    auto server = LocalSocketServer::create(ExplicitEndpoint{path.string(), *user, *user});
    ASSERT_TRUE(server->listen("").ok());

    // The server runs as root, so each of the three would stay root's unless it was handed over.
    const FileFacts socket = factsOf(path), lock = factsOf(path.string() + ".lock"), made = factsOf(folder);
    EXPECT_EQ(socket.uid, *user);
    EXPECT_EQ(socket.mode, 0600u);
    EXPECT_EQ(lock.uid, *user);
    EXPECT_EQ(lock.mode, 0600u);
    EXPECT_EQ(made.uid, *user);
    EXPECT_EQ(made.mode, 0700u);
    // Nothing of the private bind folder is left beside the socket.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.path() == path || entry.path().string() == path.string() + ".lock") << entry.path();
    }

    // A root client is dropped unseen; the user's client is handed out.
    auto accepting = std::async(std::launch::async, [&] { return server->accept(); });
    // This client expects uid 0 at the other end, because the server runs as root although the
    // path is the user's.
    auto rootClient = LocalSocket::create(ExplicitEndpoint{path.string(), *user, 0});
    // The connect succeeds before any uid is checked: the kernel completes it from the listen
    // queue, and the server only looks at the peer after accepting.
    ASSERT_TRUE(rootClient->connect("", 2000).ok());
    // To the refused client, being dropped looks like a peer that hung up.
    expectResult(rootClient->waitForReadyRead(5000), LocalSocketStatus::disconnected, EPIPE);
    // Still waiting: the wrong client ended neither the accept call nor the server.
    EXPECT_EQ(accepting.wait_for(50ms), std::future_status::timeout);

    orvo_test::PeerPrograms peers("bin", {"peer"});
    // The same running accept call is now served by a process that really runs as the user, which
    // this root process could not imitate with its own socket.
    const auto run = orvo_test::runProcess(
        orvo_test::asUser(*user, {peers.program("peer").string(), "connect-explicit", path.string(), "0"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("connect ok 0"), std::string::npos) << run.out;
    auto accepted = accepting.get();
    ASSERT_TRUE(accepted.ok());
    std::uint32_t pid = 0;
    // The socket handed out is a working connection whose peer can be queried.
    EXPECT_TRUE(accepted.socket->peerPid(pid).ok());
}

TEST(LocalSocketServerTest, CloseWakesAcceptAndRemovesOnlyItsOwnFile) {
    orvo_test::TempDir dir;
    const std::string path = derivedPath(dir.path(), "closing");
    auto server = LocalSocketServer::create(dir.path().string());
    ASSERT_TRUE(server->listen("closing").ok());
    auto accepting = std::async(std::launch::async, [&] { return server->accept(); });
    // Not finished after 100 ms and with no client about, so it is the close below that ends the
    // call.
    EXPECT_EQ(accepting.wait_for(100ms), std::future_status::timeout);
    server->close();
    ASSERT_EQ(accepting.wait_for(5s), std::future_status::ready);
    const auto result = accepting.get();
    expectResult(result, LocalSocketStatus::disconnected, ECANCELED);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // Only the socket goes; the lock file stays behind for the next server, which the second
    // listen below then uses.
    EXPECT_TRUE(fs::exists(path + ".lock"));

    // Someone else's file in its place after listen is left alone.
    auto second = LocalSocketServer::create(dir.path().string());
    ASSERT_TRUE(second->listen("closing").ok());
    fs::remove(path);
    // The same path and the same kind of file, but not the one the server bound, so close must
    // tell them apart by identity and not by name.
    makeDeadSocket(path);
    second->close();
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
}

// A process started with standard input closed gives the server's wake
// descriptor the number 0: the server still closes it when it goes.
TEST(LocalSocketServerTest, AWakeDescriptorNumberedZeroIsClosedWithTheServer) {
    // The statement runs in a child process, so closing standard input doesn't harm the test run.
    // The child exits with 2 if descriptor 0 did not become the eventfd, with 1 if it is still
    // open after the server is gone, and with 0 when all is well.
    EXPECT_EXIT(
        {
            ::close(STDIN_FILENO);
            auto server = LocalSocketServer::create();
            char target[64] = {};
            const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
            if (length <= 0 || std::strstr(target, "eventfd") == nullptr) std::_Exit(2);
            server.reset();
            std::_Exit(::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A server restarted after a crash takes over the socket file its killed
// run left at its explicit path; a live listener, a file that is no socket
// and another user's dead socket keep the path and refuse the server.
TEST(LocalSocketServerTest, AnExplicitEndpointTakesOverOnlyItsOwnersDeadSocket) {
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const ExplicitEndpoint endpoint{(dir / "e" / "ipc.sock").string(), ::geteuid(), ::geteuid()};
    const fs::path path = endpoint.path;
    {
        // The server's destructor removes its socket at the end of this block, but the folder
        // stays, and the dead socket needs it.
        auto first = LocalSocketServer::create(endpoint);
        ASSERT_TRUE(first->listen("").ok());  // makes the endpoint's folder
    }
    ASSERT_FALSE(fs::exists(fs::symlink_status(path)));

    makeDeadSocket(path);
    {
        auto restarted = LocalSocketServer::create(endpoint);
        // The connection below shows that the new server listens at the path, not just that the
        // old file was tolerated.
        ASSERT_TRUE(restarted->listen("").ok());
        auto client = LocalSocket::create(endpoint);
        auto accepting = std::async(std::launch::async, [&] { return restarted->accept(); });
        EXPECT_TRUE(client->connect("", 2000).ok());
        EXPECT_TRUE(accepting.get().ok());
    }

    // Another program listening on the path (it holds no lock of ours).
    const int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(live, 1), 0);
    // The other program holds no lock file, so the lock can't be what refuses the server; the live
    // listener itself has to be noticed.
    expectResult(LocalSocketServer::create(endpoint)->listen(""), LocalSocketStatus::access_denied, EADDRINUSE);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
    ::close(live);
    // Closing the listener leaves its file behind, and the next case needs the path free.
    fs::remove(path);

    dir.writeFile("e/ipc.sock", "not a socket");
    expectResult(LocalSocketServer::create(endpoint)->listen(""), LocalSocketStatus::access_denied, EACCES);
    EXPECT_EQ(orvo_test::readFile(path), "not a socket");
    fs::remove(path);

    const auto other = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!other) GTEST_SKIP() << "needs root and a second user";
    makeDeadSocket(path);
    // Changes the socket file and not the folder, so the folder checks pass and the file's owner
    // decides.
    ASSERT_EQ(::lchown(path.c_str(), *other, static_cast<gid_t>(-1)), 0);
    expectResult(LocalSocketServer::create(endpoint)->listen(""), LocalSocketStatus::access_denied, EACCES);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
}

TEST(LocalSocketServerTest, AcceptWithAnotherExpectedEndpointFailsTheServer) {
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const ExplicitEndpoint endpoint{(dir / "e" / "ipc.sock").string(), ::geteuid(), ::geteuid()};
    ExplicitEndpoint otherPath = endpoint;
    // Each variant differs from the server's endpoint in one field, so the path and the owner are
    // shown to matter separately.
    otherPath.path += "x";
    ExplicitEndpoint otherOwner = endpoint;
    otherOwner.ownerUid += 1;
    for (const ExplicitEndpoint& other : {otherPath, otherOwner}) {
        auto server = LocalSocketServer::create(endpoint);
        ASSERT_TRUE(server->listen("").ok());
        auto client = LocalSocket::create(endpoint);
        // The client connects first because accept compares the endpoints only once a connection
        // is there; with nobody waiting the call below would block. The listen queue lets the
        // connect finish without an accept running.
        ASSERT_TRUE(client->connect("", 1000).ok());
        expectResult(server->accept(other), LocalSocketStatus::invalid_argument, 0);
        // The right endpoint no longer helps: the mismatch was fatal and left the server failed.
        expectResult(server->accept(endpoint), LocalSocketStatus::invalid_state, 0);
    }

    // A server on a derived name has no explicit endpoint to match.
    auto derived = LocalSocketServer::create(dir.path().string());
    ASSERT_TRUE(derived->listen("derived").ok());
    std::optional<orvo_test::ScopedEnvironment> runtimeDir(std::in_place, "XDG_RUNTIME_DIR", dir.path().string());
    auto client = LocalSocket::create();
    ASSERT_TRUE(client->connect("derived", 1000).ok());
    runtimeDir.reset();
    // The endpoint passed in is well formed; it is refused because this server was made without
    // one.
    expectResult(derived->accept(endpoint), LocalSocketStatus::invalid_argument, 0);
}

// The uid a client must run as comes from the accept call's endpoint, not
// from the one the server was made with.
TEST(LocalSocketServerTest, AcceptDemandsTheExpectedEndpointsPeerUid) {
    orvo_test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    // The server's own endpoint demands a uid one above ours. If accept used it, the client below
    // would be dropped and the call would go on waiting.
    const ExplicitEndpoint made{(dir / "e" / "ipc.sock").string(), ::geteuid(), ::geteuid() + 1};
    ExplicitEndpoint expected = made;
    expected.peerUid = ::geteuid();
    auto server = LocalSocketServer::create(made);
    ASSERT_TRUE(server->listen("").ok());
    auto accepting = std::async(std::launch::async, [&] { return server->accept(expected); });
    auto client = LocalSocket::create(ExplicitEndpoint{made.path, ::geteuid(), ::geteuid()});
    ASSERT_TRUE(client->connect("", 2000).ok());
    const bool handedOut = accepting.wait_for(5s) == std::future_status::ready;
    // Without this a failing run would hang in get() below, since the accept would never end;
    // close makes it return.
    if (!handedOut) server->close();
    EXPECT_TRUE(handedOut);
    EXPECT_TRUE(accepting.get().ok());
}

TEST(LocalEndpointLockTest, ReservationsExcludeEachOther) {
    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", dir.path().string());
    std::string path;
    {
        LocalEndpointLock first;
        // The path comes back to the caller, who binds there; the reservation itself makes no
        // socket, as the test has to add one below.
        ASSERT_TRUE(reserveLocalEndpoint(first, "reserved", path).ok());
        EXPECT_EQ(path, derivedPath(dir.path(), "reserved"));
        // The same object can't reserve twice, which is a mistake in its state. A different object
        // meets a taken name and gets EADDRINUSE, here with io_error and not with the
        // access_denied a server's listen gives.
        expectResult(reserveLocalEndpoint(first, "reserved", path), LocalSocketStatus::invalid_state, 0);
        LocalEndpointLock second;
        expectResult(reserveLocalEndpoint(second, "reserved", path), LocalSocketStatus::io_error, EADDRINUSE);
        EXPECT_FALSE(second.holdsLock());
        // Gives the reservation a socket file to clean up when it goes out of scope; the check for
        // its absence follows further down.
        makeDeadSocket(first.path());  // what the toolkit server would bind
    }
    // A lock file with a second name is refused as such, not as a taken name.
    const fs::path linkedLock = derivedPath(dir.path(), "linked") + ".lock";
    fs::create_directories(linkedLock.parent_path());
    fs::permissions(linkedLock.parent_path(), fs::perms(0700));
    const fs::path other = dir.writeFile("other-name", "");
    // Now the lock file has a link count of two: changing its mode or owner would also change
    // "other-name".
    fs::create_hard_link(other, linkedLock);
    LocalEndpointLock refused;
    expectResult(reserveLocalEndpoint(refused, "linked", path), LocalSocketStatus::access_denied, EACCES);
    EXPECT_FALSE(refused.holdsLock());

    // Released: the socket file is gone and the name can be taken again.
    EXPECT_FALSE(fs::exists(fs::symlink_status(derivedPath(dir.path(), "reserved"))));
    LocalEndpointLock again;
    EXPECT_TRUE(reserveLocalEndpoint(again, "reserved", path).ok());
}

// The lock file beside a socket must be a plain file of the endpoint's owner
// with no other name; an existing one of the owner is made private again.
TEST(LocalEndpointLockTest, TheLockFileMustBeAPlainPrivateFileOfTheOwner) {
    orvo_test::TempDir dir;
    const uid_t self = ::geteuid();
    const auto second = self == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    // What is already at the lock path when the lock is asked for. othersFile and ownFile are both
    // plain files; they differ in who owns the file and which owner is asked for.
    enum class Existing { none, file, linkedTwice, symlink, folder, fifo, othersFile, ownFile };
    const struct {
        const char* name;
        Existing existing;
        bool foreignOwner;
        int error;
    } cases[] = {
        {"fresh", Existing::none, false, 0},
        {"open", Existing::file, false, 0},
        {"linked", Existing::linkedTwice, false, EACCES},
        {"symlink", Existing::symlink, false, ELOOP},
        {"folder", Existing::folder, false, EISDIR},
        {"fifo", Existing::fifo, false, EACCES},
        {"others", Existing::othersFile, false, EACCES},
        {"roots", Existing::ownFile, true, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the whole test, so the two cases that need a second user stand last in the table.
        if ((c.existing == Existing::othersFile || c.foreignOwner) && !second) {
            GTEST_SKIP() << "the rest needs root and a second user";
        }
        const std::string socketPath = (dir / c.name).string();
        const fs::path lockPath = socketPath + ".lock";
        // Stands beside the lock path and serves as link target or copy source; its mode later
        // tells whether a refused attempt reached through a link.
        const fs::path target = dir.writeFile(std::string(c.name) + ".target", "");
        fs::permissions(target, fs::perms(0644));
        switch (c.existing) {
            case Existing::none: break;
            case Existing::file:
            // Both cases start from a copy with a single name owned by this process. "roots" is
            // refused only because the lock is then asked for on behalf of the second user.
            case Existing::ownFile: fs::copy_file(target, lockPath); break;
            case Existing::linkedTwice: fs::create_hard_link(target, lockPath); break;
            case Existing::symlink: fs::create_symlink(target, lockPath); break;
            case Existing::folder: fs::create_directory(lockPath); break;
            case Existing::fifo: ASSERT_EQ(::mkfifo(lockPath.c_str(), 0644), 0); break;
            case Existing::othersFile:
                fs::copy_file(target, lockPath);
                ASSERT_EQ(::chown(lockPath.c_str(), *second, static_cast<gid_t>(-1)), 0);
                break;
        }
        // The symbolic link is left out because setting permissions would follow it to the target,
        // and for the missing file there is nothing to set.
        if (c.existing != Existing::none && c.existing != Existing::folder && c.existing != Existing::symlink) {
            fs::permissions(lockPath, fs::perms(0644));
        }
        const uid_t owner = c.foreignOwner ? *second : self;
        UniqueFd lock;
        EXPECT_EQ(acquireEndpointLock(socketPath, owner, lock), c.error);
        // The descriptor must be set exactly when the call succeeds, so a refused attempt leaves
        // the caller holding nothing.
        EXPECT_EQ(lock.valid(), c.error == 0);
        if (c.error == 0) {
            // For "open" this means the existing file went from 0644 to 0600; for "fresh" it was
            // made that way.
            EXPECT_EQ(factsOf(lockPath).mode, 0600u);
            EXPECT_EQ(factsOf(lockPath).uid, owner);
        } else {
            // For "linked" the target is the very same file as the lock, and for "symlink" it is
            // what the link leads to, so a change made before the refusal would show here.
            EXPECT_EQ(factsOf(target).mode, 0644u) << "a refused lock file changes nothing";
        }
        if (c.existing == Existing::linkedTwice || c.existing == Existing::othersFile ||
            c.existing == Existing::ownFile) {
            EXPECT_EQ(factsOf(lockPath).mode, 0644u);
            // The refused file also keeps its owner: the second user's stays theirs, the others
            // stay ours.
            EXPECT_EQ(factsOf(lockPath).uid, c.existing == Existing::othersFile ? *second : self);
        }
    }
}

// Only a socket file of the given owner goes; a probe tells a stale file
// from a live one.
TEST(LocalEndpointLockTest, StaleSocketRemovalTakesOnlyTheOwnersSocketFile) {
    orvo_test::TempDir dir;
    const uid_t uid = ::geteuid();
    const std::string missing = (dir / "missing").string();
    // Nothing to remove counts as success, so a caller needn't check for the file first.
    EXPECT_EQ(removeStaleSocket(missing, uid), 0);
    EXPECT_EQ(probeLocalEndpoint(missing), ENOENT);

    const std::string plain = dir.writeFile("plain", "x").string();
    const std::string dead = (dir / "dead").string();
    makeDeadSocket(dead);
    const std::string link = (dir / "link").string();
    fs::create_symlink(dead, link);
    // The link leads to a dead socket that would be removable under its own name; it is refused
    // because the entry itself is a link. The directory is refused in the same way.
    for (const std::string& kept : {plain, link, dir.path().string()}) {
        EXPECT_EQ(removeStaleSocket(kept, uid), EACCES) << kept;
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    // The uid given decides, not the uid of the process: the file is ours, but it is asked for as
    // someone else's.
    EXPECT_EQ(removeStaleSocket(dead, uid + 1), EACCES) << "another owner's";
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(dead)));
    // The file is there but nobody listens, which the probe tells apart from the ENOENT of a
    // missing file.
    EXPECT_EQ(probeLocalEndpoint(dead), ECONNREFUSED);
    EXPECT_EQ(removeStaleSocket(dead, uid), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));

    if (uid == 0) {
        const std::string foreign = (dir / "foreign").string();
        makeDeadSocket(foreign);
        // Root may set any number as owner, so this needs no real account and no second test user.
        ASSERT_EQ(::lchown(foreign.c_str(), 4242, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(removeStaleSocket(foreign, 0), EACCES);
        // Root removes the file once it names the right owner, though it was refused a line
        // earlier when it named itself.
        EXPECT_EQ(removeStaleSocket(foreign, 4242), 0);
    }

    const std::string live = (dir / "live").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, live.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // No accept is ever called: the queue made by listen is enough for a connection, and so for an
    // answer of 0.
    EXPECT_EQ(probeLocalEndpoint(live), 0);
    ::close(listener);
}

// A probe takes a path up to the longest a socket address holds and refuses
// a longer one before it tries.
TEST(LocalEndpointLockTest, AProbeTakesPathsUpToTheSocketAddressLength) {
    orvo_test::TempDir dir;
    // The folder "p" is never made, so a path that is really tried ends with ENOENT, while one
    // refused for its length does not get that far.
    const std::string base = (dir / "p").string() + "/";
    ASSERT_LT(base.size(), kMaxLocalSocketPathBytes);
    // Pads the last name so that the whole path has exactly the size asked for: a base of 30 bytes
    // and a size of 100 give 70 letters. The size must not be below the base's, which the
    // assertion above sees to.
    const auto pathOf = [&](std::size_t size) { return base + std::string(size - base.size(), 'n'); };
    const struct {
        std::size_t size;
        int expected;
    } cases[] = {
        {kMaxLocalSocketPathBytes - 1, ENOENT},
        {kMaxLocalSocketPathBytes, ENOENT},
        {kMaxLocalSocketPathBytes + 1, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probeLocalEndpoint(pathOf(c.size)), c.expected) << c.size;
    }
    // The empty path gets the same error as one that is too long, so ENAMETOOLONG covers both ends
    // of the allowed range.
    EXPECT_EQ(probeLocalEndpoint(""), ENAMETOOLONG);
}

// With every descriptor taken the probe cannot tell anything; it says so
// rather than reporting a live endpoint, which would keep a stale file.
TEST(LocalEndpointLockTest, AProbeWithoutADescriptorReportsTheShortage) {
    orvo_test::TempDir dir;
    const std::string missing = (dir / "missing").string();
    // Runs in a child, because using up the descriptors would break the rest of the test run. The
    // soft limit is lowered to at most 256 so that the loop of dup calls ends soon, and a limit
    // already below that is kept.
    EXPECT_EXIT(
        {
            rlimit low{};
            ::getrlimit(RLIMIT_NOFILE, &low);
            low.rlim_cur = std::min<rlim_t>(low.rlim_cur, 256);
            ::setrlimit(RLIMIT_NOFILE, &low);
            while (::dup(STDERR_FILENO) >= 0) {
            }
            std::_Exit(probeLocalEndpoint(missing) == EMFILE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace utils
