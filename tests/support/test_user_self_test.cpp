#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace {

bool userExists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }

// A forked test process that makes its user, reports "NAME UID PID" on
// `report`, waits until `release` closes and then ends: with exit() as a
// test does, or at once (_exit, as a crash) leaving a process of the user
// (PID, else 0) and its runtime folder behind.
pid_t forkTestProcess(const int (&report)[2], const int (&release)[2], bool crash) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(report[0]);
    ::close(release[1]);
    const auto uid = orvo_test::ensureTestUser("orvoself");
    std::string left = "0";
    if (uid && crash) {
        orvo_test::ensureUserRuntimeDirectory(*uid);
        const std::string id = std::to_string(*uid);
        left = orvo_test::runProcess({"sh", "-c",
                                      "setpriv --reuid=" + id + " --regid=" + id +
                                          " --clear-groups sleep 600 </dev/null >/dev/null 2>&1 & echo $!"})
                   .out;
    }
    const std::string line =
        uid ? orvo_test::testUserName("orvoself") + " " + std::to_string(*uid) + " " + left + "\n" : "-\n";
    [[maybe_unused]] const ssize_t written = ::write(report[1], line.data(), line.size());
    char byte;
    [[maybe_unused]] const ssize_t read = ::read(release[0], &byte, 1);
    if (crash) ::_exit(0);
    std::exit(0);
}

struct Made {
    std::string name;
    uid_t uid;
    pid_t process;
};

// Starts `count` test processes at once; returns their users once all exist.
std::vector<Made> startTestProcesses(int count, bool crash, std::vector<pid_t>& pids, int& release) {
    // Close-on-exec: a program a test process starts must not hold them.
    int report[2], hold[2];
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    for (int i = 0; i < count; ++i) pids.push_back(forkTestProcess(report, hold, crash));
    ::close(report[1]);
    ::close(hold[0]);
    release = hold[1];
    std::vector<Made> made;
    FILE* lines = ::fdopen(report[0], "r");
    char name[64];
    unsigned uid;
    int process;
    for (int i = 0; i < count && std::fscanf(lines, "%63s %u %d", name, &uid, &process) == 3; ++i) {
        made.push_back({name, uid, process});
    }
    std::fclose(lines);
    return made;
}

void endTestProcesses(const std::vector<pid_t>& pids, int release) {
    ::close(release);
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

}  // namespace

// Many tests making their users at the same moment each get one of their
// own, and each is gone when its test ends.
TEST(TestUser, ParallelTestsGetUsersOfTheirOwnRemovedAtTheirEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes users";
    std::vector<pid_t> pids;
    int release = -1;
    const std::vector<Made> made = startTestProcesses(8, false, pids, release);
    ASSERT_EQ(made.size(), 8u);
    std::set<std::string> names;
    std::set<uid_t> uids;
    for (const Made& user : made) {
        names.insert(user.name);
        uids.insert(user.uid);
        const passwd* entry = ::getpwnam(user.name.c_str());
        ASSERT_NE(entry, nullptr) << user.name;
        EXPECT_EQ(entry->pw_uid, user.uid);
    }
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(uids.size(), 8u);
    endTestProcesses(pids, release);
    for (const Made& user : made) EXPECT_FALSE(userExists(user.name)) << user.name;
}

// A test that crashed leaves its user, a process of it and its runtime
// folder; the sweep removes all three and leaves a running test's user.
TEST(TestUser, TheSweepRemovesWhatACrashedTestLeftAndNothingOfARunningOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes users";
    const auto mine = orvo_test::ensureTestUser("orvoselfkept");
    ASSERT_TRUE(mine);
    std::vector<pid_t> pids;
    int release = -1;
    const std::vector<Made> made = startTestProcesses(1, true, pids, release);
    ASSERT_EQ(made.size(), 1u);
    endTestProcesses(pids, release);
    const Made& left = made[0];
    const std::filesystem::path runtime = "/run/user/" + std::to_string(left.uid);
    const std::filesystem::path process = "/proc/" + std::to_string(left.process);
    struct stat folder {};
    ASSERT_TRUE(userExists(left.name));
    ASSERT_EQ(::stat(runtime.c_str(), &folder), 0);
    ASSERT_GT(left.process, 0);
    ASSERT_TRUE(std::filesystem::exists(process));

    const auto swept = orvo_test::runProcess({"bash", std::string(ORVO_TEST_SUPPORT_DIR) + "/test_users.sh", "sweep"});
    EXPECT_EQ(swept.exitCode, 0) << swept.err;
    EXPECT_NE(swept.out.find(left.name + "\n"), std::string::npos) << swept.out;
    EXPECT_FALSE(userExists(left.name));
    // Another test may have been given the uid since, and made its folder.
    struct stat after {};
    EXPECT_TRUE(::stat(runtime.c_str(), &after) != 0 || after.st_ino != folder.st_ino) << "runtime folder removed";
    EXPECT_TRUE(orvo_test::waitFor([&] { return !std::filesystem::exists(process); })) << "its process ended";
    EXPECT_TRUE(userExists(orvo_test::testUserName("orvoselfkept")));
}
