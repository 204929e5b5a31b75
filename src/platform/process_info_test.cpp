#include "platform/process_info.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <pty.h>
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
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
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
