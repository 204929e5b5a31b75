#include "platform/instance_lock.h"
#include "platform/user_context.h"

#include "tests/support/root_runtime_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cerrno>
#include <optional>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_ = dir_.path() / "runtime";
        mkdir(runtime_.c_str(), 0700);
        runtimeVariable_.emplace("XDG_RUNTIME_DIR", runtime_.string());
    }
    InstanceLockOptions named(const std::string& name) { return InstanceLockOptions{name, {}}; }

    // The fallback folder of `uid` in /tmp, removed at the test's end unless
    // it was there before and the test only used it (another program of that
    // user may be using it too).
    struct FallbackFolder {
        enum Use { kShared, kPlanted };
        FallbackFolder(uid_t uid, Use use)
            : path(std::filesystem::path("/tmp") / ("orvo-runtime-" + std::to_string(uid))),
              existed(use == kShared && std::filesystem::exists(path)) {}
        ~FallbackFolder() {
            std::error_code ignored;
            if (!existed) std::filesystem::remove_all(path, ignored);
        }
        const std::filesystem::path path;
        const bool existed;
    };

    orvo_test::TempDir dir_;
    std::filesystem::path runtime_;
    std::optional<orvo_test::ScopedEnvironment> runtimeVariable_;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    SingleInstanceLock first, second;
    std::error_code error;
    ASSERT_TRUE(first.acquire(named("app"), error)) << error.message();
    EXPECT_FALSE(second.acquire(named("app"), error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(first.acquire(named("app"), error));  // re-acquiring releases its own lock first

    SingleInstanceLock moved = std::move(first);
    EXPECT_TRUE(moved.isHeld());
    SingleInstanceLock& same = moved;
    moved = std::move(same);
    EXPECT_TRUE(moved.isHeld()) << "assigned to itself, a lock stays held";
    EXPECT_FALSE(second.acquire(named("app"), error));
    moved.release();
    EXPECT_TRUE(second.acquire(named("app"), error));

    auto file = runtime_ / defaultInstanceLockFileName("app");
    struct stat info {};
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A lock file that cannot be made (its file system has no inode left) is no
// lock held. In a child with a private mount of a small tmpfs over the
// runtime folder.
TEST_F(InstanceLockTest, ALockFileThatCannotBeMadeIsNotHeld) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", runtime_.c_str(), "tmpfs", 0, "nr_inodes=8,mode=0700") != 0) {
                std::_Exit(3);
            }
            for (int i = 0; ::mkdir((runtime_ / std::to_string(i)).c_str(), 0700) == 0; ++i) {
            }
            if (errno != ENOSPC) std::_Exit(4);
            SingleInstanceLock lock;
            std::error_code error;
            const bool acquired = lock.acquire(named("app"), error);
            std::_Exit(!acquired && !lock.isHeld() && error.value() == ENOSPC ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program started with its standard input closed gets the lock file as
// descriptor 0, and holds that lock like any other. In a child, which may
// close its input; the walk to the folder takes descriptor 0 and the next
// free one in turn, so one of two folder depths leaves 0 to the lock file.
TEST_F(InstanceLockTest, ALockOnDescriptorZeroIsHeld) {
    EXPECT_EXIT(
        {
            ::close(0);
            for (const auto& path : {dir_.path() / "x.lock", dir_.path() / "sub" / "x.lock"}) {
                SingleInstanceLock lock;
                std::error_code error;
                if (!lock.acquire({"app", path}, error)) std::_Exit(3);
                std::error_code ignored;
                if (std::filesystem::read_symlink("/proc/self/fd/0", ignored) == std::filesystem::canonical(path))
                    std::_Exit(lock.isHeld() ? 0 : 4);
            }
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program started with its standard input closed opens the runtime folder
// as descriptor 0 and still finds the holder.
TEST_F(InstanceLockTest, AProbeWithoutStandardInputFindsTheHolder) {
    SingleInstanceLock holder;
    std::error_code error;
    ASSERT_TRUE(holder.acquire(named("app"), error)) << error.message();
    EXPECT_EXIT(
        {
            ::close(0);
            std::error_code probeError;
            std::_Exit(probeInstanceLock("app", runtime_, geteuid(), probeError) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(InstanceLockTest, FileNamesFollowTheNameExactly) {
    EXPECT_EQ(defaultInstanceLockFileName("x").size(), 83u);
    EXPECT_EQ(defaultInstanceLockFileName(std::string(5000, 'x')).size(), 83u);
    EXPECT_NE(defaultInstanceLockFileName("App"), defaultInstanceLockFileName("app"));
    SingleInstanceLock upper, lower;
    std::error_code error;
    EXPECT_TRUE(upper.acquire(named("App"), error));
    EXPECT_TRUE(lower.acquire(named("app"), error));
}

TEST_F(InstanceLockTest, BadNamesAndPathsAreRefused) {
    const std::string nul("a\0b", 3);
    struct Case {
        InstanceLockOptions options;
    } cases[] = {
        {{"", {}}},
        {{nul, {}}},
        {{"\xff\xfe", {}}},
        {{"app", "relative/x.lock"}},
        {{"app", dir_.path() / ""}},    // no file name
        {{"app", dir_.path() / ".." / "x.lock"}},
        {{"app", dir_.path() / "." / "x.lock"}},
        {{"app", dir_.path() / ".."}},  // file names that are not files
        {{"app", dir_.path() / "."}},
    };
    for (const Case& c : cases) {
        SingleInstanceLock lock;
        std::error_code error;
        EXPECT_FALSE(lock.acquire(c.options, error)) << c.options.lockPath;
        EXPECT_EQ(error, std::errc::invalid_argument) << c.options.lockPath;
    }
    // A runtime folder named through "." or ".." is no place for the lock,
    // though the folder it leads to is private.
    const std::filesystem::path inner = runtime_ / "inner";
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    for (const std::filesystem::path& runtime : {inner / "..", inner / "."}) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SingleInstanceLock lock;
        std::error_code error;
        EXPECT_FALSE(lock.acquire(named("app"), error)) << runtime;
        EXPECT_EQ(error, std::errc::invalid_argument) << runtime;
    }
    // A lock right under "/": were the guard gone, root would make "/" itself
    // private, so as root this asks as the test user, who owns nothing there.
    std::error_code rootError;
    bool rootAcquired = true;
    const auto underRoot = [&] {
        SingleInstanceLock lock;
        rootAcquired = lock.acquire({"app", "/x.lock"}, rootError);
    };
    if (geteuid() == 0) {
        const auto uid = orvo_test::ensureTestUser();
        if (!uid) GTEST_SKIP() << "no test user to ask for a lock under /";
        runAsUser(*uid, underRoot);
    } else {
        underRoot();
    }
    EXPECT_FALSE(rootAcquired);
    EXPECT_EQ(rootError, std::errc::invalid_argument);
}

// A file name the file system cannot hold is the system's refusal, not a lock.
TEST_F(InstanceLockTest, AFileNameTooLongIsRefused) {
    SingleInstanceLock lock;
    std::error_code error;
    EXPECT_FALSE(lock.acquire({"app", dir_.path() / std::string(256, 'n')}, error));
    EXPECT_EQ(error, std::errc::filename_too_long);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_TRUE(lock.acquire({"app", dir_.path() / std::string(255, 'n')}, error)) << error.message();
}

TEST_F(InstanceLockTest, ExplicitPathCreatesPrivateParents) {
    auto path = dir_.path() / "a" / "b" / "x.lock";
    SingleInstanceLock lock;
    std::error_code error;
    ASSERT_TRUE(lock.acquire({"app", path}, error)) << error.message();
    for (auto directory : {dir_.path() / "a", dir_.path() / "a" / "b"}) {
        struct stat info {};
        ASSERT_EQ(lstat(directory.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << directory;
    }
}

TEST_F(InstanceLockTest, UnsafeLockFilesAreRefusedAndLeftInPlace) {
    // Any permission bit for the group or for others makes the file unsafe.
    std::vector<std::filesystem::path> unsafe;
    for (const mode_t mode : {0644, 0640, 0620, 0610, 0604, 0602, 0601}) {
        char name[32];
        std::snprintf(name, sizeof name, "open-%o.lock", static_cast<unsigned>(mode));
        auto open = dir_.path() / name;
        ASSERT_EQ(close(::open(open.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
        ASSERT_EQ(chmod(open.c_str(), mode), 0);
        unsafe.push_back(open);
    }
    auto target = dir_.path() / "target";
    ASSERT_EQ(close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    auto link = dir_.path() / "link.lock";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    auto hardlinked = dir_.path() / "hard.lock";
    ASSERT_EQ(::link(target.c_str(), hardlinked.c_str()), 0);

    unsafe.push_back(link);
    unsafe.push_back(hardlinked);
    for (const auto& path : unsafe) {
        SingleInstanceLock lock;
        std::error_code error;
        EXPECT_FALSE(lock.acquire({"app", path}, error)) << path;
        EXPECT_EQ(error, std::errc::permission_denied) << path;
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    }
}

// A folder on the way to the lock file that is a link, or a file, is not
// walked through, and nothing is made behind it.
TEST_F(InstanceLockTest, ALinkOrFileOnTheWayToTheLockIsNotFollowed) {
    const auto real = dir_.path() / "real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    const auto linked = dir_.path() / "linked";
    ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
    const auto file = dir_.path() / "file";
    ASSERT_EQ(close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // With O_DIRECTORY the kernel reports a link as "not a directory" too.
    for (const auto& path : {linked / "x.lock", linked / "sub" / "x.lock", file / "x.lock"}) {
        SingleInstanceLock lock;
        std::error_code error;
        EXPECT_FALSE(lock.acquire({"app", path}, error)) << path;
        EXPECT_EQ(error, std::errc::not_a_directory) << path << " " << error.message();
        EXPECT_FALSE(lock.isHeld());
    }
    EXPECT_TRUE(std::filesystem::is_empty(real));
}

TEST_F(InstanceLockTest, ProbeOfAMissingFolderFindsNoHolder) {
    std::error_code error;
    EXPECT_FALSE(probeInstanceLock("app", dir_.path() / "missing", geteuid(), error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST_F(InstanceLockTest, OpenRuntimeDirectoryFallsBackToTmp) {
    chmod(runtime_.c_str(), 0755);
    // Root's fallback is the root programs' folder, which the tests that
    // start them share and remove with the last of them: this test takes
    // part in that instead of removing a folder a server may have begun to
    // use meanwhile, or leaving one a server made again after.
    std::optional<orvo_test::RootRuntimeFolder> rootFolder;
    std::optional<FallbackFolder> fallback;
    if (geteuid() == 0) {
        rootFolder.emplace();
    } else {
        fallback.emplace(geteuid(), FallbackFolder::kShared);
    }
    const std::filesystem::path folder = std::filesystem::path("/tmp") / ("orvo-runtime-" + std::to_string(geteuid()));
    SingleInstanceLock lock;
    std::error_code error;
    const std::string name = "fallback-" + std::to_string(getpid());
    ASSERT_TRUE(lock.acquire(named(name), error)) << error.message();
    auto expected = folder / defaultInstanceLockFileName(name);
    EXPECT_TRUE(std::filesystem::exists(expected));
    lock.release();
    std::filesystem::remove(expected);
}

TEST_F(InstanceLockTest, FallbackOwnedByAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    unsetenv("XDG_RUNTIME_DIR");
    // Root plants the test user's fallback folder; the user must not use it.
    const FallbackFolder fallback(*uid, FallbackFolder::kPlanted);
    const auto& planted = fallback.path;
    std::filesystem::remove_all(planted);
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    std::error_code error;
    bool acquired = true;
    runAsUser(*uid, [&] {
        SingleInstanceLock lock;
        acquired = lock.acquire({"app", {}}, error);
    });
    EXPECT_FALSE(acquired);
    EXPECT_EQ(error, std::errc::permission_denied);
}

// A user's first lock makes their fallback folder; one of theirs that others
// may read is refused and left as it is.
TEST_F(InstanceLockTest, FallbackIsMadePrivateAndAnOpenOneIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    unsetenv("XDG_RUNTIME_DIR");
    const FallbackFolder fallback(*uid, FallbackFolder::kPlanted);
    std::filesystem::remove_all(fallback.path);
    struct Case {
        mode_t plantedMode;  // 0: nothing planted
        bool acquired;
    } cases[] = {{0, true}, {0755, false}};
    for (const Case& c : cases) {
        if (c.plantedMode != 0) {
            ASSERT_EQ(mkdir(fallback.path.c_str(), c.plantedMode), 0);
            ASSERT_EQ(chmod(fallback.path.c_str(), c.plantedMode), 0);
            ASSERT_EQ(chown(fallback.path.c_str(), *uid, static_cast<gid_t>(-1)), 0);
        }
        std::error_code error;
        bool acquired = !c.acquired;
        runAsUser(*uid, [&] {
            SingleInstanceLock lock;
            acquired = lock.acquire({"app", {}}, error);
        });
        EXPECT_EQ(acquired, c.acquired) << c.plantedMode << ": " << error.message();
        struct stat info {};
        ASSERT_EQ(lstat(fallback.path.c_str(), &info), 0) << c.plantedMode;
        EXPECT_EQ(info.st_uid, *uid);
        if (c.acquired) {
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(error, std::errc::permission_denied);
            EXPECT_EQ(info.st_mode & 0777, c.plantedMode);
        }
        std::filesystem::remove_all(fallback.path);
    }
}

TEST_F(InstanceLockTest, ExplicitPathInAnotherUsersFolderIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to a second user";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    const auto theirs = dir_.path() / "theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), *uid, static_cast<gid_t>(-1)), 0);
    SingleInstanceLock lock;
    std::error_code error;
    EXPECT_FALSE(lock.acquire({"app", theirs / "x.lock"}, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_FALSE(std::filesystem::exists(theirs / "x.lock"));
}

// The probe takes the same refusals as the lock: bad names, a relative
// folder, and a lock file others may read or that has a second name.
TEST_F(InstanceLockTest, ProbeRefusesBadArgumentsAndUnsafeLockFiles) {
    std::error_code error;
    for (const std::string& name : {std::string(), std::string("a\0b", 3), std::string("\xff")}) {
        EXPECT_FALSE(probeInstanceLock(name, runtime_, geteuid(), error));
        EXPECT_EQ(error, std::errc::invalid_argument);
    }
    EXPECT_FALSE(probeInstanceLock("app", "relative/runtime", geteuid(), error));
    EXPECT_EQ(error, std::errc::invalid_argument);

    const std::filesystem::path file = runtime_ / defaultInstanceLockFileName("app");
    SingleInstanceLock holder;
    ASSERT_TRUE(holder.acquire(named("app"), error)) << error.message();
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_EQ(error, std::errc::permission_denied);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    const std::filesystem::path second = runtime_ / "second-name";
    ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_EQ(error, std::errc::permission_denied);
    ASSERT_EQ(unlink(second.c_str()), 0);
    EXPECT_TRUE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_FALSE(error);
}

// A moved lock still excludes others; the one moved from holds nothing, and
// an assignment releases what the target held.
TEST_F(InstanceLockTest, AMovedLockKeepsHoldingAndAnAssignmentReleasesTheOld) {
    std::error_code error;
    SingleInstanceLock first;
    ASSERT_TRUE(first.acquire(named("one"), error));
    SingleInstanceLock second;
    ASSERT_TRUE(second.acquire(named("two"), error));
    second = std::move(first);
    EXPECT_TRUE(second.isHeld());
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(probeInstanceLock("one", runtime_, geteuid(), error));
    EXPECT_FALSE(probeInstanceLock("two", runtime_, geteuid(), error)) << "the old lock was released";
    EXPECT_FALSE(error);
    SingleInstanceLock third(std::move(second));
    EXPECT_TRUE(third.isHeld());
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(probeInstanceLock("one", runtime_, geteuid(), error));
}

TEST_F(InstanceLockTest, KilledHolderReleasesAndProbeSeesIt) {
    std::error_code error;
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        SingleInstanceLock lock;
        std::error_code childError;
        char result = lock.acquire({"app", {}}, childError) ? '1' : '0';
        (void)!write(ready[1], &result, 1);
        pause();
        _exit(0);
    }
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, '1');

    EXPECT_TRUE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_FALSE(error);
    // A folder the group may enter is not trusted, even with a holder inside.
    ASSERT_EQ(chmod(runtime_.c_str(), 0750), 0);
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_EQ(error, std::errc::permission_denied);
    ASSERT_EQ(chmod(runtime_.c_str(), 0700), 0);
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.acquire(named("app"), error));
    EXPECT_FALSE(error);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid(), error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(lock.acquire(named("app"), error));
    EXPECT_FALSE(probeInstanceLock("app", runtime_, geteuid() + 1, error));
    EXPECT_EQ(error, std::errc::permission_denied);
}

}  // namespace
