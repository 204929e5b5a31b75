/*
 * Exercises the lock on real files in a temporary directory: which open modes create a file, which
 * paths are refused, how shared and exclusive locks interact, and what a move or a rename does to
 * a lock. Tests that need contention start a second thread and use waitForBlockedFlock to see it
 * blocked in the kernel before they release or replace anything, so the order of events does not
 * rest on sleeps.
 */
#include "utils/system/scoped_file_lock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils {
namespace {

namespace fs = std::filesystem;
using orvo_test::TempDir;

ino_t inodeOf(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return st.st_ino;
}

ino_t inodeOf(const fs::path& path) {
    // lstat does not follow a symbolic link in the last component, so a link would report its own
    // inode.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

// True once some flock on the file with inode `inode` waits in the kernel
// ("->" lines of /proc/locks); false after five seconds.
bool waitForBlockedFlock(ino_t inode) {
    // /proc/locks ends its file column with the inode, as in 08:01:1234; the leading colon keeps
    // inode 234 from matching 1234.
    const std::string suffix = ":" + std::to_string(inode);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
            // A waiting line splits as "1: -> FLOCK ADVISORY WRITE 4711 08:01:1234 0 EOF", which
            // puts the file column at index 6; the line of a granted lock has no arrow, so its
            // words stand one place earlier.
            if (words.size() >= 7 && words[1] == "->" && words[2] == "FLOCK" &&
                words[6].ends_with(suffix)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ScopedFileLock, OpenModesCreateOrRefuseMissingFiles) {
    TempDir dir;
    // umask can only be read by setting it, so the old value goes straight back. The mask then
    // enters the expected permissions below: with 022, the file gets 0600 and the directory 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    ScopedFileLock readOnly(dir / "missing.ini", 0, 0);
    EXPECT_FALSE(readOnly.lock());
    EXPECT_FALSE(readOnly.isLocked());
    EXPECT_EQ(readOnly.fd(), -1);
    ScopedFileLock readWrite(dir / "missing.ini", 1, 1);
    EXPECT_FALSE(readWrite.lock());

    ScopedFileLock creating(dir / "new/sub/private.ini", 1, 3);
    ASSERT_TRUE(creating.lock());
    EXPECT_TRUE(creating.isLocked());
    EXPECT_NE(creating.directoryFd(), -1);
    EXPECT_EQ(fs::status(dir / "new/sub/private.ini").permissions(), fs::perms(0600 & ~mask));
    EXPECT_EQ(fs::status(dir / "new/sub").permissions(), fs::perms(0777 & ~mask));
    EXPECT_TRUE(creating.lock()) << "locking again is a no-op";
}

// Modes 1 to 3 open the locked file for writing; 0 and every other value
// open it read-only.
TEST(ScopedFileLock, EachOpenModeGivesItsAccess) {
    TempDir dir;
    std::ofstream(dir / "present.ini") << "x";
    const std::pair<int, int> cases[] = {{-1, O_RDONLY}, {0, O_RDONLY}, {1, O_RDWR},
                                         {2, O_RDWR},    {3, O_RDWR},   {4, O_RDONLY}};
    for (const auto& [openMode, access] : cases) {
        ScopedFileLock lock(dir / "present.ini", 0, openMode);
        ASSERT_TRUE(lock.lock()) << openMode;
        EXPECT_EQ(::fcntl(lock.fd(), F_GETFL) & O_ACCMODE, access) << openMode;
    }
}

TEST(ScopedFileLock, PathRules) {
    TempDir dir;
    dir.writeFile("a/f.ini", "");
    dir.writeFile("a/second.ini", "");
    // The second name raises the link count of second.ini to two, which is what sets it apart from
    // the plain f.ini.
    fs::create_hard_link(dir / "a/second.ini", dir / "a/hard.ini");
    fs::create_symlink(dir / "a/f.ini", dir / "a/link.ini");

    EXPECT_TRUE(ScopedFileLock(dir.path() / "./a/./f.ini", 0, 0).lock());
    EXPECT_FALSE(ScopedFileLock(dir.path() / "a/../a/f.ini", 0, 0).lock());
    dir.writeFile("f.ini", "");
    EXPECT_FALSE(ScopedFileLock(dir.path() / "a/../f.ini", 0, 0).lock()) << "an existing file, named with \"..\"";
    EXPECT_FALSE(ScopedFileLock(dir.path() / "a/link.ini", 0, 0).lock());
    EXPECT_FALSE(ScopedFileLock(dir.path() / "a/hard.ini", 0, 0).lock());
    EXPECT_FALSE(ScopedFileLock(fs::path(), 0, 0).lock());
    // The explicit length of 8 keeps the NUL and the b; without it the string would end at /tmp/a.
    EXPECT_FALSE(ScopedFileLock(fs::path(std::string("/tmp/a\0b", 8)), 0, 0).lock());
    EXPECT_FALSE(ScopedFileLock(dir.path() / "a", 0, 0).lock()) << "a directory";
}

// A relative path starts at the working directory (changed in a child, so
// that the test process keeps its own).
TEST(ScopedFileLock, ARelativePathStartsAtTheWorkingDirectory) {
    TempDir dir;
    dir.writeFile("a/f.ini", "");
    const ino_t expected = inodeOf(dir / "a/f.ini");
    // The exit code tells which step failed: 2 for chdir, 3 for the lock or its inode, 4 when the
    // missing file was locked. std::_Exit ends the child without running destructors or exit
    // handlers.
    EXPECT_EXIT(
        {
            if (::chdir(dir.path().c_str()) != 0) std::_Exit(2);
            ScopedFileLock lock("a/f.ini", 0, 0);
            if (!lock.lock() || inodeOf(lock.fd()) != expected) std::_Exit(3);
            std::_Exit(ScopedFileLock("a/missing.ini", 0, 0).lock() ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ScopedFileLock, ExclusiveLockWaitsForTheHolderAndSharedLocksCoexist) {
    TempDir dir;
    const fs::path file = dir.writeFile("f.ini", "");
    {
        ScopedFileLock first(file, 0, 0);
        ScopedFileLock second(file, 0, 0);
        ASSERT_TRUE(first.lock());
        // Both objects live on this thread, so a lock that waited here would hang the test instead
        // of failing it.
        ASSERT_TRUE(second.lock()) << "shared locks do not wait for each other";
    }

    auto holder = std::make_unique<ScopedFileLock>(file, 1, 1);
    ASSERT_TRUE(holder->lock());
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        ScopedFileLock second(file, 1, 1);
        EXPECT_TRUE(second.lock());
        acquired = true;
    });
    // Checking acquired only after the kernel lists the waiter makes the false below meaningful;
    // earlier, it could just mean that the thread had not started.
    ASSERT_TRUE(waitForBlockedFlock(inodeOf(file))) << "the second lock waits in the kernel";
    EXPECT_FALSE(acquired.load());
    // The holder has to go before the join, since the waiter cannot finish while the lock is held.
    holder.reset();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

// A moved lock keeps holding and releases when its last holder goes; the
// object moved from holds nothing.
TEST(ScopedFileLock, AMovedLockKeepsHoldingAndTheOldObjectHoldsNothing) {
    TempDir dir;
    const fs::path file = dir.writeFile("f.ini", "");
    ScopedFileLock first(file, 1, 1);
    ASSERT_TRUE(first.lock());
    const int fd = first.fd();
    {
        ScopedFileLock second(std::move(first));
        EXPECT_TRUE(second.isLocked());
        EXPECT_EQ(second.fd(), fd);
        EXPECT_FALSE(first.isLocked());
        EXPECT_EQ(first.fd(), -1);
        EXPECT_EQ(first.directoryFd(), -1);

        ScopedFileLock third(dir / "other.ini", 1, 1);
        third = std::move(second);
        EXPECT_TRUE(third.isLocked());
        EXPECT_EQ(third.fd(), fd);
        EXPECT_FALSE(second.isLocked());

        ScopedFileLock probe(file, 1, 1);
        std::atomic<bool> acquired{false};
        std::thread waiter([&] { acquired = probe.lock(); });
        ASSERT_TRUE(waitForBlockedFlock(inodeOf(file))) << "the moved lock still excludes others";
        EXPECT_FALSE(acquired.load());
        // Assigning an object that holds no lock makes third give up the moved one, which is what
        // lets the waiter through.
        third = ScopedFileLock(dir / "other.ini", 1, 1);
        waiter.join();
        EXPECT_TRUE(acquired.load());
    }
    // The path went with the move: the old object refuses cleanly.
    EXPECT_FALSE(first.lock());
    EXPECT_FALSE(first.isLocked());
    ScopedFileLock again(file, 1, 1);
    EXPECT_TRUE(again.lock()) << "released with the last holder";
}

TEST(ScopedFileLock, WaiterFollowsAFileReplacedByRename) {
    TempDir dir;
    const fs::path file = dir.writeFile("f.ini", "old");
    auto holder = std::make_unique<ScopedFileLock>(file, 1, 1);
    ASSERT_TRUE(holder->lock());

    ino_t lockedInode = 0;
    std::thread waiter([&] {
        ScopedFileLock second(file, 1, 1);
        ASSERT_TRUE(second.lock());
        lockedInode = inodeOf(second.fd());
    });
    // Replaced only once the waiter is blocked on the old file.
    ASSERT_TRUE(waitForBlockedFlock(inodeOf(file)));
    // The new file has its own inode, and the rename puts it under the old name while the holder
    // and the waiter still refer to the old inode. A waiter that settled for its first lock would
    // report that old inode at the end.
    const fs::path replacement = dir.writeFile("new.tmp", "new");
    ASSERT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
    holder.reset();
    waiter.join();
    EXPECT_EQ(lockedInode, inodeOf(file));
}

}  // namespace
}  // namespace utils
