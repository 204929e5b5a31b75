#include "server_core/foundation/service/system_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <fstream>
#include <optional>
#include <string>

#include "server_core/foundation/environment/session_launch_context.h"
#include "server_core/foundation/service/system_service_impl.h"
#include "server_core/foundation/service/upgrade_launch.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace server {
namespace {

using Clock = RollingCounter::Clock;

int64_t secondsUntil(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - Clock::now()).count() / 1000 +
           (time > Clock::now() ? 1 : 0);
}

TEST(RollingCounterTest, EarlyExitsDoubleTheDelayUpToHalfAnHour) {
    RollingCounter counter;
    std::vector<int64_t> waits;
    for (int i = 0; i < 13; ++i) {
        const auto now = Clock::now();
        counter.recordEarlyExit({now, now, true});
        waits.push_back(secondsUntil(counter.nextStartAt()));
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1800, 1800}));
    EXPECT_EQ(counter.earlyEntries(), 13);

    const auto now = Clock::now();
    counter.recordShortExit({now, now, false});
    EXPECT_EQ(secondsUntil(counter.nextStartAt()), 1);
    EXPECT_EQ(counter.delaySeconds(), 1800) << "a short exit leaves the delay";
    counter.recordHealthyRun({now, now, false});
    EXPECT_EQ(counter.delaySeconds(), 1);
    EXPECT_TRUE(counter.history().empty());
    EXPECT_LE(counter.nextStartAt(), Clock::now());
}

TEST(RollingCounterTest, WindowCountsFromTheNewestEntry) {
    RollingCounter counter;
    const auto now = Clock::now();
    counter.recordEarlyExit({now - std::chrono::seconds(1000), now - std::chrono::seconds(1000), true});
    counter.recordEarlyExit({now - std::chrono::seconds(500), now - std::chrono::seconds(500), true});
    counter.recordEarlyExit({now, now, true});
    EXPECT_EQ(counter.earlyEntries(), 2) << "the entry 1000 s old left the window";

    // The window's edge: 900 s before the newest entry is inside it.
    for (const auto& [age, kept] : {std::pair{900, true}, std::pair{901, false}}) {
        RollingCounter edge;
        edge.recordEarlyExit({now - std::chrono::seconds(age), now - std::chrono::seconds(age), true});
        edge.recordEarlyExit({now, now, true});
        EXPECT_EQ(edge.earlyEntries(), kept ? 2 : 1) << age << " s old";
    }
}

class RetryBudgetTest : public ::testing::Test {
protected:
    SystemService service;
    SystemService::Impl& impl = service.impl();
    SessionTarget target{"seat0", "c1", 1000, "user", "x11", 7};
    const std::error_code transient{EAGAIN, std::generic_category()};
};

TEST_F(RetryBudgetTest, FourQuickTransientFailuresThenHeld) {
    RollingCounter& backoff = service.backoff[SystemService::kServer];
    ASSERT_TRUE(impl.mayPrepareEnvironment(target, backoff));
    for (int attempt = 1; attempt <= 4; ++attempt) {
        impl.recordEnvironmentFailure(target, transient, backoff);
        EXPECT_FALSE(impl.held) << attempt;
        EXPECT_TRUE(impl.mayPrepareEnvironment(target, backoff)) << attempt;
    }
    impl.recordEnvironmentFailure(target, std::error_code(EIO, std::generic_category()), backoff);
    EXPECT_TRUE(impl.held);
    EXPECT_FALSE(impl.mayPrepareEnvironment(target, backoff));
    EXPECT_EQ(backoff.earlyEntries(), 1);

    SessionTarget other = target;
    other.createdMonotonic = 8;  // logind re-created the session
    EXPECT_TRUE(impl.mayPrepareEnvironment(other, backoff));
    EXPECT_FALSE(impl.held);
    EXPECT_EQ(service.backoff[SystemService::kServer].earlyEntries(), 0) << "a new target resets both back-offs";
}

TEST_F(RetryBudgetTest, TransientFailuresAreRetriedForTenSecondsOnly) {
    RollingCounter& backoff = service.backoff[SystemService::kServer];
    ASSERT_TRUE(impl.mayPrepareEnvironment(target, backoff));
    impl.recordEnvironmentFailure(target, transient, backoff);
    impl.retryStart -= std::chrono::seconds(9);
    impl.recordEnvironmentFailure(target, transient, backoff);
    EXPECT_FALSE(impl.held) << "9 s after the first failure";
    impl.retryStart -= std::chrono::seconds(1);
    impl.recordEnvironmentFailure(target, transient, backoff);
    EXPECT_TRUE(impl.held) << "10 s after the first failure";
    EXPECT_EQ(backoff.earlyEntries(), 1);
}

// Asked again 10 s after the first failure, the service holds the target
// instead of preparing it once more; once the hold is over, the target gets
// a fresh budget of quick retries.
TEST_F(RetryBudgetTest, AnAskAfterTheWindowHoldsAndTheHoldsEndGivesAFreshBudget) {
    RollingCounter& backoff = service.backoff[SystemService::kServer];
    ASSERT_TRUE(impl.mayPrepareEnvironment(target, backoff));
    impl.recordEnvironmentFailure(target, transient, backoff);
    impl.retryStart -= std::chrono::seconds(9);
    EXPECT_TRUE(impl.mayPrepareEnvironment(target, backoff)) << "9 s after the first failure";
    EXPECT_FALSE(impl.held);
    impl.retryStart -= std::chrono::seconds(1);
    EXPECT_FALSE(impl.mayPrepareEnvironment(target, backoff)) << "10 s after the first failure";
    EXPECT_TRUE(impl.held);
    EXPECT_EQ(backoff.earlyEntries(), 1);

    impl.heldUntil = Clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(impl.mayPrepareEnvironment(target, backoff)) << "the hold is over";
    EXPECT_FALSE(impl.held);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        impl.recordEnvironmentFailure(target, transient, backoff);
        EXPECT_FALSE(impl.held) << "quick retry " << attempt << " after the hold";
    }
    impl.recordEnvironmentFailure(target, transient, backoff);
    EXPECT_TRUE(impl.held) << "the fifth";
}

TEST_F(RetryBudgetTest, TerminalErrorHoldsAtOnce) {
    RollingCounter& backoff = service.backoff[SystemService::kHealthd];
    ASSERT_TRUE(impl.mayPrepareEnvironment(target, backoff));
    impl.recordEnvironmentFailure(target, std::error_code(EACCES, std::generic_category()), backoff);
    EXPECT_TRUE(impl.held);
    EXPECT_FALSE(impl.mayPrepareEnvironment(target, backoff));
    impl.resetEnvironmentRetry(target);
    EXPECT_TRUE(impl.mayPrepareEnvironment(target, backoff));
}

// A child that ignores its stop event is killed 3000 ms after it fired, not
// waited for until it ends of itself; one without a stop event is killed at
// once, well before the first one's grace is over. Either way it is reaped.
TEST(ChildStopTest, IgnoredStopEventEndsInSigkill) {
    SystemService service;
    SystemService::Impl& impl = service.impl();
    auto spawnSleeper = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    std::error_code error;
    impl.children[SystemService::kServer].pid = spawnSleeper();
    impl.children[SystemService::kServer].stopEvent = ServiceStopEvent::create(error);
    const auto started = Clock::now();
    service.stopChild(SystemService::kServer);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(impl.children[SystemService::kServer].exited);
    const int firstStatus = impl.children[SystemService::kServer].waitStatus;
    EXPECT_TRUE(WIFSIGNALED(firstStatus) && WTERMSIG(firstStatus) == SIGKILL) << "status " << firstStatus;
    EXPECT_GE(took, std::chrono::milliseconds(3000));
    impl.releaseChild(SystemService::kServer);
    EXPECT_EQ(impl.children[SystemService::kServer].pid, -1);

    impl.children[SystemService::kHealthd].pid = spawnSleeper();
    const auto second = Clock::now();
    service.stopChild(SystemService::kHealthd);
    const auto secondTook = Clock::now() - second;
    EXPECT_TRUE(impl.children[SystemService::kHealthd].exited);
    EXPECT_TRUE(WIFSIGNALED(impl.children[SystemService::kHealthd].waitStatus));
    EXPECT_LT(secondTook * 3, took) << "no stop event: killed at once, not after a grace";
}

// Early exits of a child: each one waits the doubled delay, and the fifth
// within the window holds the child for half an hour.
TEST(CrashHoldTest, TheFifthEarlyExitHoldsTheChildForHalfAnHour) {
    SystemService service;
    SystemService::Impl& impl = service.impl();
    const int child = SystemService::kHealthd;
    std::vector<int64_t> waits;
    for (int exit = 1; exit <= 5; ++exit) {
        const pid_t pid = fork();
        if (pid == 0) _exit(3);
        ASSERT_GT(pid, 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        impl.children[child].pid = pid;
        service.startedAt[child] = Clock::now();
        service.superviseChild(child);
        ASSERT_FALSE(impl.isStarted(child)) << "the exit was taken in";
        waits.push_back(secondsUntil(service.backoff[child].nextStartAt()));
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 8, 1800}));
}

// How long a child ran decides its restart: an exit within 30 s doubles the
// wait, one after a run of up to 15 minutes waits a second and keeps the
// doubled delay for the next crash, and a longer run forgives the crashes
// and restarts at once.
TEST(CrashHoldTest, TheLengthOfTheRunDecidesTheRestartWait) {
    SystemService service;
    SystemService::Impl& impl = service.impl();
    const int child = SystemService::kHealthd;
    struct Exit {
        std::chrono::seconds ran;
        int code;
        int64_t wait;
        int earlyEntries;
    };
    const Exit exits[] = {
        {std::chrono::seconds(0), 3, 1, 1},     {std::chrono::seconds(0), 3, 2, 2},
        {std::chrono::seconds(60), 3, 1, 2},    {std::chrono::seconds(899), 0, 1, 2},
        {std::chrono::seconds(0), 3, 4, 3},     {std::chrono::seconds(29), 0, 8, 4},
        {std::chrono::seconds(900), 0, 0, 0},   {std::chrono::seconds(0), 3, 1, 1},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(testing::Message() << "ran " << exit.ran.count() << " s");
        const pid_t pid = fork();
        if (pid == 0) _exit(exit.code);
        ASSERT_GT(pid, 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        impl.children[child].pid = pid;
        service.startedAt[child] = Clock::now() - exit.ran;
        service.superviseChild(child);
        ASSERT_FALSE(impl.isStarted(child)) << "the exit was taken in";
        EXPECT_EQ(secondsUntil(service.backoff[child].nextStartAt()), exit.wait);
        EXPECT_EQ(service.backoff[child].earlyEntries(), exit.earlyEntries);
    }
}

// A seat whose active session is no desktop (here a text console) gives no
// target: the launch step starts nothing and leaves the back-off and the
// environment retry budget of the last desktop as they were.
TEST(ChildLaunchTest, NoDesktopSessionStartsNothingAndKeepsTheRetryState) {
    orvo_test::DbusDaemon bus{orvo_test::DbusDaemon::Kind::System};
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    std::optional<std::string> previousAddress;
    if (const char* previous = std::getenv(bus.addressVariable())) previousAddress = previous;
    bus.exportAddress();
    struct RestoreAddress {
        const orvo_test::DbusDaemon& bus;
        const std::optional<std::string>& previous;
        ~RestoreAddress() {
            if (previous) {
                ::setenv(bus.addressVariable(), previous->c_str(), 1);
            } else {
                ::unsetenv(bus.addressVariable());
            }
        }
    } restore{bus, previousAddress};
    const auto logind = bus.startMock({"--template", "logind"}, "org.freedesktop.login1");
    ASSERT_TRUE(logind);
    ASSERT_FALSE(bus.addLogindSession("c2", "seat0", 1000, "desk", true,
                                      "{'Type': <'tty'>, 'Class': <'user'>, 'TimestampMonotonic': <uint64 5>}")
                     .empty());

    SystemService service;
    SystemService::Impl& impl = service.impl();
    impl.observer.emplace();
    const SessionTarget desktop{"seat0", "c1", 1000, "user", "x11", 7};
    impl.retryTarget = desktop;
    impl.retryCount = 2;
    RollingCounter& backoff = service.backoff[SystemService::kServer];
    backoff.recordLaunchFailure();
    backoff.recordLaunchFailure();
    const int64_t delay = backoff.delaySeconds();
    ASSERT_GT(delay, 1);

    impl.launchChild(SystemService::kServer);
    EXPECT_FALSE(impl.isStarted(SystemService::kServer));
    EXPECT_FALSE(impl.launchTarget);
    EXPECT_FALSE(impl.recheckPending);
    EXPECT_EQ(impl.retryTarget, desktop);
    EXPECT_EQ(impl.retryCount, 2u);
    EXPECT_EQ(backoff.delaySeconds(), delay);
}

// The service blocks its stop and child signals to read them from a
// descriptor; once stopped it hands its caller the signal mask it found.
// Run in a child of its own: the service takes descriptor 3 and the mask.
TEST(ServiceStopTest, AStoppedServiceLeavesTheSignalMaskAsItFoundIt) {
    orvo_test::TempDir logs{"orvo-service-mask-"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("ZRB_LOG_ROOT", logs.path().c_str(), 1);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Bound to an abstract name of the kernel's choosing.
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(sa_family_t)) != 0 ||
            listen(listener, 1) != 0 || dup2(listener, 3) != 3) {
            _exit(10);
        }
        sigset_t before;
        sigemptyset(&before);
        sigaddset(&before, SIGUSR1);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        int result;
        {
            SystemService service;
            service.stopRequested = true;
            result = service.startService();
        }
        if (result != 0) _exit(11);
        sigset_t after;
        sigprocmask(SIG_SETMASK, nullptr, &after);
        for (const int signal : {SIGTERM, SIGINT, SIGCHLD}) {
            if (sigismember(&after, signal)) _exit(20 + signal);
        }
        _exit(sigismember(&after, SIGUSR1) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // 10: no listening socket; 11: the service did not stop cleanly; 20 + n: signal n is still blocked;
    // 12: the caller's own blocked signal was let through.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The accept loop stops at the connection set's bound: the seventeenth
// peer waits in the listen queue, neither admitted nor closed.
TEST(ControlSocketTest, AcceptAdmitsSixteenPeersAndLeavesTheNextQueued) {
    if (geteuid() != 0) GTEST_SKIP() << "only root peers are admitted without a session";
    orvo_test::TempDir dir{"orvo-service-accept-"};
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir.path() / "control.sock").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 64), 0);
    constexpr std::size_t kPeers = ControlConnections::kMaxConnections + 1;
    std::vector<int> peers;
    for (std::size_t i = 0; i < kPeers; ++i) {
        const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        peers.push_back(peer);
    }

    SystemService service;
    SystemService::Impl& impl = service.impl();
    impl.listenFd = listener;
    impl.acceptConnections();
    EXPECT_EQ(impl.connections.size(), ControlConnections::kMaxConnections);
    impl.acceptConnections();
    EXPECT_EQ(impl.connections.size(), ControlConnections::kMaxConnections) << "a full set takes no one";
    impl.connections.closeAll();
    impl.acceptConnections();
    EXPECT_EQ(impl.connections.size(), 1u) << "the queued peer is admitted once there is room";
    impl.connections.closeAll();
    impl.listenFd = -1;
    close(listener);
    for (int peer : peers) close(peer);
}

// The entry refuses before it looks at descriptor 3 when a variable is
// missing or the caller is not root, and also when a descriptor 3 that is
// no listening socket passes every other check.
TEST(ServiceActivationTest, MissingVariablesOrRootAreRefusedWithoutACrash) {
    const std::string pid = std::to_string(getpid());
    const std::string parent = std::to_string(getppid());
    struct Case {
        const char* what;
        const char* listenPid;
        const char* listenFds;
        bool root;
    };
    const Case cases[] = {
        {"no LISTEN_PID", nullptr, "1", true},
        {"no LISTEN_FDS", pid.c_str(), nullptr, true},
        {"not root", pid.c_str(), "1", false},
        {"LISTEN_FDS 0", pid.c_str(), "0", true},
        {"LISTEN_PID of the parent", parent.c_str(), "1", true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(validSocketActivation(c.listenPid, c.listenFds, getpid(), c.root)) << c.what;
    }

    // Descriptor 3 as a plain file, then as a listening socket: only the socket passes.
    const int saved = dup(3);
    orvo_test::TempDir dir{"orvo-service-activation-"};
    const int file = open((dir.path() / "plain").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 3), 3);
    EXPECT_FALSE(validSocketActivation(pid.c_str(), "1", getpid(), true)) << "a plain file";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(sa_family_t)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(dup2(listener, 3), 3);
    EXPECT_TRUE(validSocketActivation(pid.c_str(), "1", getpid(), true)) << "a listening socket";
    if (saved >= 0) {
        dup2(saved, 3);
        close(saved);
    } else {
        close(3);
    }
    close(listener);
    close(file);
}

// Who may connect at all: root, the uid of the running server and the user
// of the active session; nobody else, and a server's uid only while it runs.
TEST(ControlSocketTest, OnlyRootTheRunningServersUidAndTheSessionUserMayConnect) {
    SystemService service;
    SystemService::Impl& impl = service.impl();
    impl.targetTakenAt = Clock::now();
    impl.recentTargetValue = SessionTarget{"seat0", "c1", 1000, "user", "x11", 7};
    SystemService::Impl::ChildProcess& server = impl.children[SystemService::kServer];
    server.pid = 999999;  // not a process: nothing here signals it
    server.uid = 1001;
    for (const auto& [uid, may] : {std::pair{0u, true}, std::pair{1000u, true}, std::pair{1001u, true},
                                   std::pair{1002u, false}, std::pair{999u, false}}) {
        EXPECT_EQ(impl.mayConnect(uid), may) << uid;
    }
    server.exited = true;
    EXPECT_FALSE(impl.mayConnect(1001)) << "the server has exited";
    server.exited = false;
    server.pid = -1;
    EXPECT_FALSE(impl.mayConnect(1001)) << "no server started";

    impl.recentTargetValue.reset();
    EXPECT_TRUE(impl.mayConnect(0));
    EXPECT_FALSE(impl.mayConnect(1000)) << "no active session";
    impl.forgetTarget();
}

// The session the children were started for stays theirs while either of
// them still runs, so a change of the session is still seen as one.
TEST(ChildStopTest, TheLaunchTargetIsKeptWhileEitherChildRuns) {
    SystemService service;
    SystemService::Impl& impl = service.impl();
    const SessionTarget desktop{"seat0", "c1", 1000, "user", "x11", 7};
    struct Case {
        int serverPid, healthdPid;
        bool kept;
    };
    const Case cases[] = {{999999, -1, true}, {-1, 999999, true}, {-1, -1, false}};  // 999999: nothing signals it
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serverPid) + " " + std::to_string(c.healthdPid));
        impl.launchTarget = desktop;
        impl.children[SystemService::kServer].pid = c.serverPid;
        impl.children[SystemService::kHealthd].pid = c.healthdPid;
        impl.clearLaunched();
        EXPECT_EQ(impl.launchTarget.has_value(), c.kept);
    }
    impl.children[SystemService::kServer].pid = -1;
    impl.children[SystemService::kHealthd].pid = -1;
}

TEST(ServerIpcEndpointTest, PathOfTheServersLocalEndpoint) {
    const std::string path = serverIpcEndpointPath(1000);
    EXPECT_EQ(path.rfind("/run/user/1000/orvo-utils-local-socket-1000/orvo-", 0), 0u) << path;
    EXPECT_EQ(path.size(), std::string("/run/user/1000/orvo-utils-local-socket-1000/orvo-").size() + 16 + 5);
    EXPECT_EQ(path.substr(path.size() - 5), ".sock");
}

// The previous owner's setup tree is removed by descriptors: a link planted
// inside is removed as a link, never followed.
TEST(UpgradeDirectoryTest, ForeignSetupIsEmptiedWithoutFollowingLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    orvo_test::TempDir base;
    orvo_test::TempDir outside;
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    const auto precious = outside.writeFile("keep/precious", "data");
    base.writeFile("setup/sub/file", "old");
    ASSERT_EQ(symlink(outside.path().c_str(), (base.path() / "setup/sub/link").c_str()), 0);
    ASSERT_EQ(symlink((outside.path() / "keep").c_str(), (base.path() / "setup/dirlink").c_str()), 0);
    ASSERT_EQ(chown((base.path() / "setup").c_str(), 65534, 65534), 0);

    EXPECT_EQ(prepareUpgradeDirectory(base.path(), *uid, *uid), 0);
    EXPECT_TRUE(std::filesystem::exists(precious));
    EXPECT_TRUE(std::filesystem::is_empty(base.path() / "setup"));
    struct stat info {};
    ASSERT_EQ(stat((base.path() / "setup").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, *uid);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    base.writeFile("setup/mine", "kept");
    ASSERT_EQ(chown((base.path() / "setup/mine").c_str(), *uid, *uid), 0);
    EXPECT_EQ(prepareUpgradeDirectory(base.path(), *uid, *uid), 0);
    EXPECT_TRUE(std::filesystem::exists(base.path() / "setup/mine")) << "the caller's own tree is kept";

    ASSERT_EQ(chmod(base.path().c_str(), 0775), 0);
    EXPECT_EQ(prepareUpgradeDirectory(base.path(), *uid, *uid), EPERM) << "a group-writable base";
}

TEST(UpgradeEnvironmentTest, SavedAtomicallyAsRootOwnedNulSeparatedFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    orvo_test::TempDir dir;
    const auto runDir = dir.path() / "run-orvo";
    ASSERT_TRUE(saveUpgradeEnvironment(1000, {"A=1", "B="}, runDir));
    std::ifstream file(runDir / "1000", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(content, std::string("A=1\0B=\0", 7));
    struct stat info {};
    ASSERT_EQ(stat((runDir / "1000").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(runDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ASSERT_EQ(symlink("/etc/passwd", (runDir / "1001.tmp").c_str()), 0);
    EXPECT_FALSE(saveUpgradeEnvironment(1001, {"A=1"}, runDir)) << "a link at the temporary name";
    ASSERT_EQ(chmod(runDir.c_str(), 0770), 0);
    EXPECT_FALSE(saveUpgradeEnvironment(1000, {"A=1"}, runDir)) << "a directory writable by its group";
    ASSERT_EQ(chmod(runDir.c_str(), 0777), 0);
    EXPECT_FALSE(saveUpgradeEnvironment(1000, {"A=1"}, runDir)) << "a directory writable by others";
}

TEST(UpgradeUnitTest, SixteenArgumentsWithTheFiveRequestLines) {
    const auto arguments = upgradeUnitArguments("/opt/orvo/bin/Upgrade", 1000, {"UPGRADE", "a", "", "c", "d", "e"});
    ASSERT_EQ(arguments.size(), 16u);
    EXPECT_EQ(arguments[0], "--quiet");
    EXPECT_EQ(arguments[2].rfind("--unit=orvo-upgrade-" + std::to_string(getpid()) + "-", 0), 0u);
    EXPECT_EQ(arguments[7], "--");
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 8, arguments.end()),
              (std::vector<std::string>{"/opt/orvo/bin/Upgrade", "service-install", "1000", "a", "", "c", "d", "e"}));
    EXPECT_NE(upgradeUnitArguments("/x", 1, {})[2], arguments[2]) << "unit names differ";
}

}  // namespace
}  // namespace server
