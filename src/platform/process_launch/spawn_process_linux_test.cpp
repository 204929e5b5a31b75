#include "platform/process_launch/spawn_process_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace platform {
namespace {

UserProcessContext self() {
    UserProcessContext user;
    user.uid = geteuid();
    user.gid = getegid();
    return user;
}

struct ChildRun {
    int status = -1;
    std::string output;
};

// Spawns with the child's standard output and error on one pipe, reads it
// to the end and reaps the child.
ChildRun spawnAndCollect(const std::string& program, const std::vector<std::string>& arguments,
                    std::vector<DescriptorPair> pairs, const UserProcessContext& user = self(),
                    const std::vector<std::string>& environment = {"PATH=/usr/bin:/bin"},
                    const std::string& directory = "") {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pairs.push_back({out[1], 1});
    pairs.push_back({out[1], 2});
    std::error_code error;
    const int pid = spawnProcess(program, arguments, environment, user, directory, pairs, error, true);
    close(out[1]);
    ChildRun run;
    EXPECT_GT(pid, 0) << error.message();
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SpawnProcessTest, PairsAreInstalledAndOtherDescriptorsClosed) {
    orvo_test::TempDir dir;
    const int first = open(dir.writeFile("first", "").c_str(), O_RDONLY | O_CLOEXEC);
    const int second = open(dir.writeFile("second", "").c_str(), O_RDONLY | O_CLOEXEC);
    const int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec
    // Swapped on purpose: first -> 4, second -> 3. No pipeline in the shell:
    // its pipe would add descriptors while ls looks.
    const ChildRun run = spawnAndCollect("/bin/sh", {"-c", "readlink /proc/$$/fd/3 /proc/$$/fd/4; ls /proc/$$/fd"},
                                         {{first, 4}, {second, 3}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, (dir.path() / "second").string() + "\n" + (dir.path() / "first").string() + "\n0\n1\n2\n3\n4\n");
    close(first);
    close(second);
    close(leaked);
}

// Standard input is a pair's target like any other: the child reads it.
TEST(SpawnProcessTest, APairOntoStandardInputIsWhatTheChildReads) {
    orvo_test::TempDir dir;
    const int input = open(dir.writeFile("input", "typed line\n").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    const ChildRun run = spawnAndCollect("/bin/cat", {}, {{input, 0}});
    close(input);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "typed line\n");
}

// The lowest descriptor past standard error, inherited without
// close-on-exec and no pair's target, is closed too.
TEST(SpawnProcessTest, AnInheritedDescriptorThreeIsClosed) {
    const int flagsOfThree = fcntl(3, F_GETFD);
    const int savedThree = flagsOfThree < 0 ? -1 : fcntl(3, F_DUPFD_CLOEXEC, 10);
    // Opened above 3 first, so that dup2 makes a new descriptor 3, which
    // leaves close-on-exec off.
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int leaked = fcntl(devNull, F_DUPFD_CLOEXEC, 10);
    close(devNull);
    ASSERT_EQ(dup2(leaked, 3), 3);
    close(leaked);
    const ChildRun run = spawnAndCollect("/bin/sh", {"-c", "ls /proc/$$/fd"}, {});
    if (savedThree >= 0) {
        dup2(savedThree, 3);
        fcntl(3, F_SETFD, flagsOfThree);
        close(savedThree);
    } else {
        close(3);
    }
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "0\n1\n2\n");
}

TEST(SpawnProcessTest, ExactEnvironmentArgumentsAndDirectory) {
    orvo_test::TempDir dir;
    const ChildRun run = spawnAndCollect("/bin/sh", {"-c", "echo \"$0|$A|$(pwd)\"; env | sort | tr '\\n' ' '"}, {}, self(),
                                    {"A=1", "PATH=/bin"}, dir.path().string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "/bin/sh|1|" + dir.path().string() + "\nA=1 PATH=/bin PWD=" + dir.path().string() + " ");
}

TEST(SpawnProcessTest, RefusedBeforeAnythingStarts) {
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        std::vector<DescriptorPair> pairs;
        int expected;
    };
    const Case cases[] = {
        {"nul in argument", "/bin/true", {std::string("a\0b", 3)}, {}, EINVAL},
        {"nul in program", std::string("/bin/true\0x", 11), {}, {}, EINVAL},
        {"same target twice", "/bin/true", {}, {{0, 3}, {1, 3}}, EINVAL},
        {"negative source", "/bin/true", {}, {{-1, 3}}, EBADF},
        {"largest target", "/bin/true", {}, {{0, INT_MAX}}, EBADF},
        {"closed source", "/bin/true", {}, {{999, 3}}, EBADF},
    };
    for (const Case& c : cases) {
        std::error_code error;
        EXPECT_EQ(spawnProcess(c.program, c.arguments, {}, self(), "", c.pairs, error, true), -1) << c.what;
        EXPECT_EQ(error, std::error_code(c.expected, std::generic_category())) << c.what;
    }
}

TEST(SpawnProcessTest, ChildFailuresReportTheirStage) {
    const ChildRun missing = spawnAndCollect("/nonexistent/program", {}, {});
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.output, "process_launch result=failed stage=exec code=2\n");

    const ChildRun badDirectory = spawnAndCollect("/bin/true", {}, {}, self(), {}, "/nonexistent-dir");
    EXPECT_EQ(badDirectory.status, 126);
    EXPECT_EQ(badDirectory.output, "process_launch result=failed stage=chdir code=2\n");
}

TEST(SpawnProcessTest, IgnoredSignalsStayIgnoredExceptTheResetOnes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe {};
    struct sigaction oldInt {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGINT, &ignore, &oldInt);
    const ChildRun run = spawnAndCollect("/bin/sh", {"-c", "grep SigIgn /proc/$$/status"}, {});
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    ASSERT_EQ(run.status, 0);
    const unsigned long ignored = std::stoul(run.output.substr(run.output.find(':') + 1), nullptr, 16);
    EXPECT_TRUE(ignored & (1ul << (SIGPIPE - 1))) << run.output;
    EXPECT_FALSE(ignored & (1ul << (SIGINT - 1))) << run.output;
}

bool blocksSignal(int pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1u;
    }
    return false;
}

// Starts /bin/true and stops it at once. Caught while it still blocks every
// signal (it unblocks only right before exec), it is sent `number` and let
// go; its wait status is returned then, and nothing when it was caught too
// late.
std::optional<int> signalBeforeExec(int number) {
    std::error_code error;
    const int pid = spawnProcess("/bin/true", {}, {}, self(), "", {}, error, true);
    if (pid <= 0) {
        ADD_FAILURE() << error.message();
        return std::nullopt;
    }
    kill(pid, SIGSTOP);
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return std::nullopt;
    const bool blocked = blocksSignal(pid, number);
    if (blocked) kill(pid, number);
    kill(pid, SIGCONT);
    if (waitpid(pid, &status, 0) != pid || !blocked) return std::nullopt;
    return status;
}

// A handled signal that reaches the child before exec meets the default
// action, which ends it, never the parent's handler in the child's copy of
// the parent, after which it would run on to a clean exit.
TEST(SpawnProcessTest, HandledSignalsReachTheChildBeforeExecAsTheDefault) {
    // Descriptors for the child to close keep it longer in its blocked part.
    std::vector<int> held;
    for (int i = 0; i < 256; ++i) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (const int number : {SIGUSR1, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(number);
        struct sigaction handled {};
        handled.sa_handler = [](int) {};
        struct sigaction old {};
        ASSERT_EQ(sigaction(number, &handled, &old), 0);
        std::optional<int> status;
        for (int attempt = 0; attempt < 500 && !status; ++attempt) status = signalBeforeExec(number);
        sigaction(number, &old, nullptr);
        ASSERT_TRUE(status) << "the child was never stopped before exec";
        EXPECT_TRUE(WIFSIGNALED(*status)) << "wait status " << *status;
        EXPECT_EQ(WTERMSIG(*status), number);
    }
    for (const int descriptor : held) close(descriptor);
}

TEST(SpawnProcessTest, RootStartsAProgramAsAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    std::error_code error;
    const auto user = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(user) << error.message();
    const ChildRun run = spawnAndCollect("/bin/sh", {"-c", "echo $(id -u) $(id -g) $(id -G)"}, {}, *user);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.substr(0, run.output.find(' ')), std::to_string(*uid));
    // A primary group whose number is not the user's: the child takes the
    // group it was given, not one made from the uid.
    UserProcessContext otherGroup = *user;
    otherGroup.gid = *uid + 1;
    otherGroup.groups = {otherGroup.gid};
    const ChildRun grouped = spawnAndCollect("/bin/sh", {"-c", "echo $(id -u) $(id -g) $(id -G)"}, {}, otherGroup);
    EXPECT_EQ(grouped.status, 0) << grouped.output;
    const std::string gid = std::to_string(otherGroup.gid);
    EXPECT_EQ(grouped.output, std::to_string(*uid) + " " + gid + " " + gid + "\n");

    orvo_test::TempDir closed;
    ASSERT_EQ(chmod(closed.path().c_str(), 0700), 0);
    const ChildRun refused = spawnAndCollect("/bin/true", {}, {}, *user, {}, closed.path().string());
    EXPECT_EQ(refused.status, 126);
    EXPECT_EQ(refused.output, "process_launch result=failed stage=chdir code=13\n");
}

// A user at its process limit cannot fork: the launch fails with the
// reason fork gave, nothing started.
TEST(SpawnProcessTest, AFailedForkReportsItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    std::error_code error;
    const auto user = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(user) << error.message();
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        const rlimit one{1, 1};
        if (setresgid(user->gid, user->gid, user->gid) != 0 || setresuid(*uid, *uid, *uid) != 0 ||
            setrlimit(RLIMIT_NPROC, &one) != 0) {
            _exit(100);
        }
        std::error_code launchError;
        const int pid = spawnProcess("/bin/true", {}, {}, self(), "", {}, launchError, true);
        _exit(pid != -1 ? 101 : launchError.value());
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EAGAIN) << "100: no switch to the user; 101: a child started; else the error";
}

}  // namespace
}  // namespace platform
