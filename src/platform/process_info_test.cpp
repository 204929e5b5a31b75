#include "platform/process_info.h"

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;

TEST(SystemLocale, FirstNonEmptyVariableWins) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, "", "en_US.UTF-8", "en-US"},
        {"POSIX", nullptr, "en_US.UTF-8", ""},
        {"", "zh_CN.UTF-8", "en_US", "zh-CN"},
        {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, "de_DE+x", ""},
        {nullptr, nullptr, "es-419", "es-419"},
        {nullptr, nullptr, "C", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    orvo_test::ScopedEnvironments environment;
    for (const Case& c : cases) {
        auto set = [&environment](const char* name, const char* value) {
            environment.set(name, value ? std::optional<std::string>(value) : std::nullopt);
        };
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(getSystemLocale(), c.expected) << (c.lang ? c.lang : "(none)");
    }
}

TEST(ProcessStat, ParsesAroundOddCommandNames) {
    std::string rest = " S 42 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 10";
    auto stat = parseProcessStatLine("1234 (a) b (c) " + rest);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parentPid, 42u);
    EXPECT_EQ(stat->startTime, 987654u);
    EXPECT_FALSE(parseProcessStatLine("1234 (zombie) Z 42 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99"));
    EXPECT_FALSE(parseProcessStatLine("1234 no parenthesis"));
    EXPECT_FALSE(parseProcessStatLine(rest)) << "the fields alone, without a command name";
    EXPECT_FALSE(parseProcessStatLine("1234 (short) S 42 1"));
    // The start time is the 22nd field.
    EXPECT_FALSE(parseProcessStatLine("1234 (x) S 42 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0"));
    EXPECT_FALSE(parseProcessStatLine("1234 (x) S 42 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 later"));
    EXPECT_FALSE(parseProcessStatLine("1234 (x) S parent" + rest.substr(5)));
}

TEST(ProcessStat, LiveZombieAndForeignProcesses) {
    auto self = readProcessStat(static_cast<std::uint32_t>(getpid()), geteuid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentPid, static_cast<std::uint32_t>(getppid()));
    EXPECT_FALSE(readProcessStat(static_cast<std::uint32_t>(getpid()), geteuid() + 1));
    EXPECT_FALSE(readProcessStat(0, geteuid()));

    pid_t child = fork();
    if (child == 0) _exit(0);
    // Wait until the child has exited without reaping it.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    EXPECT_FALSE(readProcessStat(static_cast<std::uint32_t>(child), geteuid()));
    waitpid(child, nullptr, 0);
}

TEST(ProcessStat, AncestorByExecutable) {
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    orvo_test::BackgroundProcess sleeper({"sleep", "30"});
    // Until exec the child still runs the test binary itself.
    const std::string childExe = "/proc/" + std::to_string(sleeper.pid()) + "/exe";
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (std::filesystem::canonical(childExe, error) != self) break;
        usleep(2000);
    }
    auto found = findAncestorProcessByExecutable(static_cast<std::uint32_t>(sleeper.pid()), self, geteuid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(found->startTime, readProcessStat(static_cast<std::uint32_t>(getpid()), geteuid())->startTime);
    EXPECT_FALSE(findAncestorProcessByExecutable(static_cast<std::uint32_t>(getpid()), "/no/such/exe", geteuid()));
    EXPECT_FALSE(findAncestorProcessByExecutable(1, self, geteuid()));
    EXPECT_FALSE(findAncestorProcessByExecutable(static_cast<std::uint32_t>(getpid()), "", geteuid()));
    // Init is never the answer, neither asked for itself nor reached on the walk up.
    std::error_code error;
    const std::filesystem::path init = std::filesystem::canonical("/proc/1/exe", error);
    if (!error) {
        EXPECT_FALSE(findAncestorProcessByExecutable(1, init, geteuid()));
        EXPECT_FALSE(findAncestorProcessByExecutable(static_cast<std::uint32_t>(getpid()), init, geteuid()));
    }
}

// Init of a pid namespace of the test's own, on a /proc of that namespace:
// reached on the walk up it is not the answer, even running the very
// executable asked for. Exits 0 when it is left out, 1 when taken, 3 when
// taken asked for by its own pid, 2 when the namespace cannot be made.
int walkUpToOwnInit(const std::string& self) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return 2;
    const pid_t init = ::fork();
    if (init < 0) return 2;
    if (init == 0) {
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            ::_exit(2);
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(2);
        }
        // Until exec the sleeper still runs the test binary itself.
        std::error_code error;
        const std::string sleeperExe = "/proc/" + std::to_string(sleeper) + "/exe";
        if (!orvo_test::waitFor([&] { return std::filesystem::canonical(sleeperExe, error) != self && !error; }))
            ::_exit(2);
        const bool taken =
            findAncestorProcessByExecutable(static_cast<std::uint32_t>(sleeper), self, geteuid()).has_value();
        // Asked for itself, this init runs the executable too.
        const bool askedForItself = findAncestorProcessByExecutable(1, self, geteuid()).has_value();
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
        ::_exit(taken ? 1 : askedForItself ? 3 : 0);
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(ProcessStat, TheInitOfANamespaceIsNotAnAncestor) {
    if (geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root";
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(walkUpToOwnInit(self));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no pid namespace of our own";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "init was taken as the ancestor (1 on the walk, 3 asked for itself)";
}

// The walk up stops after 64 processes: the test process is found as the
// 64th (63 shells between it and a sleeper) and not as the 65th.
TEST(ProcessStat, AncestorWalkEndsAfterSixtyFourProcesses) {
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    const std::string nest =
        "if [ \"$1\" -gt 0 ]; then sh -c \"$0\" \"$0\" $(($1 - 1)) \"$2\" & wait; "
        "else echo $$ > \"$2.part\"; mv \"$2.part\" \"$2\"; exec sleep 30; fi";
    struct Case {
        int shells;
        bool found;
    };
    for (const Case& c : {Case{62, true}, Case{63, false}}) {
        SCOPED_TRACE(c.shells);
        orvo_test::TempDir dir("orvo-process-chain-");
        const std::string pidFile = (dir.path() / "leaf").string();
        orvo_test::BackgroundProcess top({"sh", "-c", nest, nest, std::to_string(c.shells), pidFile});
        std::uint32_t leaf = 0;
        ASSERT_TRUE(orvo_test::waitFor([&] {
            std::ifstream in(pidFile);
            std::error_code error;
            return in >> leaf && leaf > 0 &&
                   std::filesystem::canonical("/proc/" + std::to_string(leaf) + "/exe", error) != self && !error;
        }));
        std::uint32_t distance = 0;
        for (std::uint32_t pid = leaf; pid != static_cast<std::uint32_t>(getpid()) && distance < 100; ++distance) {
            const auto stat = readProcessStat(pid, geteuid());
            ASSERT_TRUE(stat);
            pid = stat->parentPid;
        }
        ASSERT_EQ(distance, static_cast<std::uint32_t>(c.shells + 1)) << "each shell is one process";
        EXPECT_EQ(findAncestorProcessByExecutable(leaf, self, geteuid()).has_value(), c.found);
        ::kill(static_cast<pid_t>(leaf), SIGTERM);
        top.stop();
    }
}

// Standard input on a pseudo-terminal and standard output on the same one.
TEST(ProcessStat, TerminalStdio) {
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals";
    if (openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals";
    const int null = open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    struct Case {
        const char* name;
        int input;
        int output;
        bool expected;
    } cases[] = {
        {"one terminal", slave, slave, true},
        {"output elsewhere", slave, null, false},
        {"output on another terminal", slave, otherSlave, false},
        {"both on one device that is no terminal", null, null, false},
    };
    for (const Case& c : cases) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            dup2(c.input, 0);
            dup2(c.output, 1);
            (void)!write(ready[1], "r", 1);
            pause();
            _exit(0);
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(hasTerminalStdio(static_cast<std::uint32_t>(child)), c.expected) << c.name;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }
    for (const int fd : {master, slave, otherMaster, otherSlave, null}) close(fd);
}

}  // namespace
