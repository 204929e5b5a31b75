/*
 * Runs the path-based open, the atomic replacement and the migration copy against real files in a
 * temporary directory, and checks both the reported result and what a refusal leaves on disk. The
 * base fixture supplies the tree; the derived one adds an open destination directory, because the
 * copy takes descriptors instead of paths. Changes that would affect the whole process, a lower
 * file size limit or another user, happen in forked children that report through their exit
 * status. Cases that need a foreign owner run only as root with a second user. The test of taken
 * temporary names depends on a counter of the process, so no write may come before it.
 */
#include "utils/system/safe_file_access.h"

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "utils/system/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace utils {
namespace {

namespace fs = std::filesystem;
using orvo_test::readFile;
using orvo_test::TempDir;

// Uses lstat, so a symbolic link reports its own bits and not those of its target. The mask 07777
// drops the file type but keeps the set-id and sticky bits, which lets a test compare against
// 02640.
mode_t permissionsOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Reads from the descriptor's current offset until read gives 0 or fails. A read error therefore
// shows up as a text that is too short, so callers compare the whole content.
std::string readDescriptor(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Looks only at direct entries, so pass the directory that holds the target, not one above it.
// rfind with position 0 can match only at the start of the name, which makes it a prefix test.
bool hasStagingLeftovers(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().native().rfind(".zrb-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Runs `write` in a child process whose files may not grow past 16 bytes
// (a full disk, as far as the writer can tell); true when it reported success.
bool succeedsWithSmallFileSizeLimit(const std::function<bool()>& write) {
    // The limit is set in a child because a lowered hard limit would also hold for later tests.
    // The child inherits the open descriptors that the callback captured.
    const pid_t child = ::fork();
    if (child == 0) {
        // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write fails with EFBIG instead, so the code under test gets to handle the
        // error. For 64 bytes the first write is cut to 16 and the next one fails.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent, so test output isn't printed twice. Status 1 stands for success here, the
        // reverse of the shell convention.
        _exit(write() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so that case has to fail here and not
    // pass as a refused write.
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 1;
}

class SafeFileAccess : public ::testing::Test {
protected:
    // The test directory lies in /tmp (sticky, shared) and is private to us.
    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it: members are constructed in
    // declaration order.
    fs::path root_ = dir_.path();
};

TEST_F(SafeFileAccess, OpenReadsPlainFileAndRefusesLinksAndRelativePaths) {
    const fs::path file = dir_.writeFile("real/data.txt", "payload");
    fs::create_directory_symlink(root_ / "real", root_ / "linkdir");
    fs::create_symlink(file, root_ / "real/link.txt");
    // The hard link goes to a file of its own. A second link on data.txt would make the plain open
    // below fail as well.
    const fs::path linked = dir_.writeFile("real/linked.txt", "x");
    fs::create_hard_link(linked, root_ / "real/second.txt");
    fs::create_directory(root_ / "real/folder");
    // Opening a FIFO for reading without a writer blocks unless the open is non-blocking, so a
    // lost O_NONBLOCK would show as a hanging test.
    ASSERT_EQ(::mkfifo((root_ / "real/fifo").c_str(), 0600), 0);

    detail::UniqueFd fd(openLocalFileNoFollow(file));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(readDescriptor(fd.get()), "payload");

    EXPECT_EQ(openLocalFileNoFollow(root_ / "linkdir/data.txt"), -1) << "link as a directory component";
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/link.txt"), -1) << "link as the last component";
    EXPECT_EQ(openLocalFileNoFollow(fs::path("real/data.txt")), -1) << "relative path";
    // Resolved in the ordinary way this path reaches the readable data.txt, so the failure comes
    // from the dot-dot component and not from a missing file.
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/../real/data.txt"), -1) << "dot-dot component";
    // Cleared first, so that a value left by an earlier refusal can't satisfy the check of errno
    // below.
    errno = 0;
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/second.txt"), -1) << "second hard link";
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/folder"), -1) << "directory";
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/fifo"), -1) << "fifo";
    errno = 0;
    // A path that ends in a slash has an empty last component, so there is nothing to open. This
    // is reported as EINVAL, apart from the EACCES of a file that exists but is refused.
    EXPECT_EQ(openLocalFileNoFollow(root_ / "real/"), -1) << "no file name";
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SafeFileAccess, RootRefusesFilesAndDirectoriesOthersControl) {
    // The second user is requested only as root, since changing a file's owner below needs that
    // privilege. For other users the optional stays empty and the test is skipped.
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    const fs::path foreignFile = dir_.writeFile("foreign.txt", "x");
    // A group of -1 leaves the group as it is, so the owner is the only thing that changes.
    ASSERT_EQ(::chown(foreignFile.c_str(), *user, static_cast<gid_t>(-1)), 0);
    const fs::path foreignDirFile = dir_.writeFile("foreigndir/inner.txt", "x");
    ASSERT_EQ(::chown((root_ / "foreigndir").c_str(), *user, static_cast<gid_t>(-1)), 0);
    const fs::path groupDirFile = dir_.writeFile("groupdir/inner.txt", "x");
    // Group-writable without the sticky bit, in contrast to stickydir, which is open to everybody
    // but sticky. The files inside are made the same way, so the directory decides the result.
    fs::permissions(root_ / "groupdir", fs::perms(0770));
    const fs::path stickyDirFile = dir_.writeFile("stickydir/inner.txt", "x");
    fs::permissions(root_ / "stickydir", fs::perms(01777));

    errno = 0;
    EXPECT_EQ(openLocalFileNoFollow(foreignFile), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(openLocalFileNoFollow(foreignDirFile), -1);
    EXPECT_EQ(openLocalFileNoFollow(groupDirFile), -1);
    detail::UniqueFd sticky(openLocalFileNoFollow(stickyDirFile));
    EXPECT_TRUE(sticky.valid()) << "a shared directory is trusted when it is sticky";
}

TEST_F(SafeFileAccess, AtomicWriteReplacesWithExactModeAndLeavesNoTemporary) {
    const fs::path target = dir_.writeFile("conf/proxy.ini", "old");
    // Sets the mode explicitly because a group- or other-writable target would be refused.
    // Starting from 0600 also shows that the result takes the requested 0644 and not the old
    // file's bits.
    fs::permissions(target, fs::perms(0600));

    ASSERT_TRUE(writeLocalFileAtomically(target, "new content", 0644));
    EXPECT_EQ(readFile(target), "new content");
    EXPECT_EQ(permissionsOf(target), 0644u);
    EXPECT_FALSE(hasStagingLeftovers(root_ / "conf"));

    const fs::path empty = root_ / "conf/empty.bin";
    // Empty data is valid content: the call has to create a file of zero bytes and not treat it as
    // nothing to do.
    ASSERT_TRUE(writeLocalFileAtomically(empty, "", 0600));
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_EQ(permissionsOf(empty), 0600u);

    // The set-id and sticky bits are part of the mode too.
    ASSERT_TRUE(writeLocalFileAtomically(target, "x", 02640));
    EXPECT_EQ(permissionsOf(target), 02640u);
}

// Temporary names another writer already took are passed over, 16 tries in
// all. The names follow a counter of this process, so the test runs first
// in its own process (as ctest runs it) and plants the next names.
TEST_F(SafeFileAccess, AtomicWritePassesOverTakenTemporaryNamesSixteenTimesAtMost) {
    const fs::path folder = root_ / "taken";
    fs::create_directories(folder);
    // Occupies the temporary names for the counters from..to, both included. The process id is
    // part of the name, so names planted by another process would not collide.
    const auto plant = [&](int from, int to) {
        for (int counter = from; counter <= to; ++counter) {
            dir_.writeFile("taken/.zrb-" + std::to_string(::getpid()) + "-" + std::to_string(counter) + ".tmp", "x");
        }
    };
    // The first write tries counters 1 to 15, finds them taken and succeeds with 16.
    plant(1, 15);
    ASSERT_TRUE(writeLocalFileAtomically(folder / "a.ini", "a", 0600)) << "the 16th name is free";
    EXPECT_EQ(readFile(folder / "a.ini"), "a");
    // The next write goes on at 17 and finds all 16 names up to 32 taken. Number 33 is free, so a
    // 17th try would succeed and the expected failure pins the limit.
    plant(17, 32);
    EXPECT_FALSE(writeLocalFileAtomically(folder / "b.ini", "b", 0600)) << "16 names taken";
    EXPECT_FALSE(fs::exists(folder / "b.ini"));
}

// As a user other than root: directories root owns are trusted on the way
// down, one that the group may change is not, even when the user owns it.
TEST_F(SafeFileAccess, AtomicWriteAsAnotherUserTrustsRootAndRefusesSharedFolders) {
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    // The other user must be able to pass through the test directory to reach the folders below
    // it.
    fs::permissions(root_, fs::perms(0755));
    for (const char* folder : {"own", "shared/sub", "rootowned"}) {
        fs::create_directories(root_ / folder);
    }
    fs::permissions(root_ / "rootowned", fs::perms(0755));
    fs::permissions(root_ / "shared", fs::perms(0770));
    // The user owns shared/sub as well, so the case turns on its group-writable parent: every
    // directory on the way is checked, not only the last. rootowned is left out on purpose and
    // stays with root.
    for (const char* folder : {"own", "shared", "shared/sub"}) {
        ASSERT_EQ(::chown((root_ / folder).c_str(), *user, *user), 0);
    }
    // Giving up root can't be undone in this process, so the switch of user happens in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: after setuid the process no longer has the privilege to
        // call setgid.
        if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(10);
        const bool own = writeLocalFileAtomically(root_ / "own/f", "x", 0600);
        const bool shared = writeLocalFileAtomically(root_ / "shared/sub/f", "x", 0600);
        // A folder root owns is trusted on the way, but is no place to create in.
        const int rootOwned = openParentDirectoryNoFollow(root_ / "rootowned/f", true);
        // The counterpart of the refused root folder: the same call must succeed in a folder the
        // user owns, otherwise a function that always fails would pass.
        const int ownParent = openParentDirectoryNoFollow(root_ / "own/f", true);
        ::_exit((own ? 1 : 0) | (shared ? 2 : 0) | (rootOwned >= 0 ? 4 : 0) | (ownParent < 0 ? 8 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Each bit is one outcome and only bit 1 is a wanted one. A status of 5, for example, would
    // mean that own was written as expected but that the root folder was opened for creating too.
    EXPECT_EQ(WEXITSTATUS(status), 1) << "1: the own folder written, 2: the shared one written, 4: the root folder opened for creating, "
           "8: the own folder refused, 10: no user switch";
    EXPECT_EQ(readFile(root_ / "own/f"), "x");
    EXPECT_FALSE(fs::exists(root_ / "shared/sub/f"));
}

TEST_F(SafeFileAccess, AtomicWriteCreatesPrivateMissingDirectories) {
    // Three levels are missing, so the walk has to create each directory and then enter it before
    // it can make the next.
    const fs::path target = root_ / "a/b/c/state.json";
    ASSERT_TRUE(writeLocalFileAtomically(target, "{}", 0600));
    EXPECT_EQ(readFile(target), "{}");
    EXPECT_EQ(permissionsOf(root_ / "a"), 0700u);
    EXPECT_EQ(permissionsOf(root_ / "a/b/c"), 0700u);
}

TEST_F(SafeFileAccess, AtomicWriteRefusesSharedDirectoriesAndUntrustedTargets) {
    fs::create_directory(root_ / "shared");
    fs::permissions(root_ / "shared", fs::perms(01777));
    // The sticky bit is enough for a directory that is only passed through, but the one that
    // receives the file must be private.
    EXPECT_FALSE(writeLocalFileAtomically(root_ / "shared/f", "x", 0600)) << "sticky but shared";
    fs::create_directory(root_ / "group");
    fs::permissions(root_ / "group", fs::perms(0770));
    EXPECT_FALSE(writeLocalFileAtomically(root_ / "group/f", "x", 0600));
    // Asked first because /tmp need not be writable by others on every system, and in a private
    // one the write could rightly succeed.
    if ((fs::status("/tmp").permissions() & fs::perms::others_write) != fs::perms::none) {
        EXPECT_FALSE(writeLocalFileAtomically("/tmp/orvo-never-written", "x", 0600)) << "/tmp itself is shared";
    }

    const fs::path groupWritable = dir_.writeFile("g.txt", "keep");
    fs::permissions(groupWritable, fs::perms(0664));
    const fs::path link = root_ / "link.txt";
    fs::create_symlink(groupWritable, link);
    EXPECT_FALSE(writeLocalFileAtomically(groupWritable, "changed", 0600));
    EXPECT_FALSE(writeLocalFileAtomically(link, "changed", 0600));
    // Shows that the link was neither followed nor replaced: a rename over the name would have put
    // a regular file there.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(groupWritable), "keep");

    if (const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt) {
        const fs::path foreign = dir_.writeFile("foreign.txt", "keep");
        ASSERT_EQ(::chown(foreign.c_str(), *user, static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(writeLocalFileAtomically(foreign, "changed", 0600));
        EXPECT_EQ(readFile(foreign), "keep");
    }
    // Refusals must clean up too, or must come before anything is staged.
    EXPECT_FALSE(hasStagingLeftovers(root_));
}

TEST_F(SafeFileAccess, AtomicWriteRefusesTargetsWithASecondLinkOrOfAnotherKind) {
    const fs::path linked = dir_.writeFile("linked.txt", "keep");
    fs::permissions(linked, fs::perms(0600));
    fs::create_hard_link(linked, root_ / "second.txt");
    EXPECT_FALSE(writeLocalFileAtomically(linked, "changed", 0600));
    EXPECT_EQ(readFile(linked), "keep");
    // A rename over the name would have given it a new file and dropped the count to 1, so 2
    // proves that the old file is still in place.
    EXPECT_EQ(fs::hard_link_count(linked), 2u) << "the name still shares the other link's file";

    const fs::path fifo = root_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(writeLocalFileAtomically(fifo, "changed", 0600));
    // A rename can replace a FIFO without opening it, so the false result alone would not show
    // that it survived.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(hasStagingLeftovers(root_));
}

// Adds the destination directory as an open descriptor. Sources are made in root_, outside it, so
// a test can require that dest stays empty.
class MigrationCopy : public SafeFileAccess {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "dest");
        destination_.reset(::open((root_ / "dest").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(destination_.valid());
    }

    // Each call uses the name source.ini again. The mode is set explicitly so that the creation
    // mask has no influence on it, and the returned descriptor is read-only with its offset at 0.
    detail::UniqueFd openSource(const std::string& content, mode_t mode = 0600) {
        const fs::path path = dir_.writeFile("source.ini", content);
        fs::permissions(path, fs::perms(mode));
        return detail::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }

    detail::UniqueFd destination_;
};

// Writes cut short fail and keep what was there.
TEST_F(MigrationCopy, AWriteCutShortFailsAndLeavesNoTarget) {
    // Larger than the limit of 16 bytes, so no write of it can be completed in the child.
    const std::string content(64, 'c');
    auto source = openSource(content);
    EXPECT_FALSE(succeedsWithSmallFileSizeLimit(
        [&] { return copyLocalFileForMigration(source.get(), destination_.get(), "settings.ini", 0600); }));
    EXPECT_FALSE(fs::exists(root_ / "dest/settings.ini"));
    EXPECT_FALSE(hasStagingLeftovers(root_ / "dest"));

    const fs::path target = dir_.writeFile("kept.ini", "old");
    EXPECT_FALSE(
        succeedsWithSmallFileSizeLimit([&] { return writeLocalFileAtomically(target, content, 0600); }));
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(hasStagingLeftovers(root_));

    // Tests the write loop alone, without staging or rename: it must report the failure even
    // though the first 16 bytes went through.
    const detail::UniqueFd plain(::open((root_ / "plain").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_FALSE(succeedsWithSmallFileSizeLimit([&] { return writeAllToDescriptor(plain.get(), content); }));
    // The control: what fits the limit is written.
    const detail::UniqueFd small(::open((root_ / "small").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_TRUE(succeedsWithSmallFileSizeLimit([&] { return writeAllToDescriptor(small.get(), "fits"); }));
    EXPECT_EQ(readFile(root_ / "small"), "fits");
}

TEST_F(MigrationCopy, CopiesIntoMissingTargetWithoutLeftovers) {
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The cast keeps the low eight bits, so index 37 gives 259 and stores 3. The content thus
        // includes NUL and bytes above 127, which a copy that treats data as text would damage.
        content[i] = static_cast<char>(i * 7);
    }
    auto source = openSource(content);
    ASSERT_TRUE(copyLocalFileForMigration(source.get(), destination_.get(), "settings.ini", 02640));
    EXPECT_EQ(readFile(root_ / "dest/settings.ini"), content);
    EXPECT_EQ(permissionsOf(root_ / "dest/settings.ini"), 02640u);
    EXPECT_FALSE(hasStagingLeftovers(root_ / "dest"));
}

TEST_F(MigrationCopy, ExistingTargetIsComparedNeverReplaced) {
    auto source = openSource("same bytes");
    const fs::path same = dir_.writeFile("dest/same.ini", "same bytes");
    fs::permissions(same, fs::perms(0600));
    // Equal bytes count as success, and the mode is still brought from 0600 to the requested 0644.
    EXPECT_TRUE(copyLocalFileForMigration(source.get(), destination_.get(), "same.ini", 0644));
    EXPECT_EQ(permissionsOf(same), 0644u);

    // Ten bytes like the source, so a comparison of sizes alone would accept it.
    const fs::path other = dir_.writeFile("dest/other.ini", "other byte");
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "other.ini", 0644));
    EXPECT_EQ(readFile(other), "other byte");
    // Begins with all bytes of the source, so a comparison that stops at the end of the source
    // would accept it.
    const fs::path longer = dir_.writeFile("dest/longer.ini", "same bytes and more");
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "longer.ini", 0644));
    EXPECT_EQ(readFile(longer), "same bytes and more");

    // The link leads to the source itself. If it were followed, the bytes would match and the copy
    // would wrongly succeed.
    fs::create_symlink(root_ / "source.ini", root_ / "dest/link.ini");
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "link.ini", 0644));
    EXPECT_TRUE(fs::is_symlink(root_ / "dest/link.ini"));
}

// A file whose reads end before the size it reports (a kernel attribute
// file reports a page and holds a few bytes, as a stale network file's size
// may) is refused, not waited on for bytes that never come.
TEST_F(MigrationCopy, ASourceThatEndsBeforeItsReportedSizeIsNotCopied) {
    const char* kShortAttribute = "/sys/devices/system/cpu/online";
    const detail::UniqueFd source(::open(kShortAttribute, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The owner is compared so that a refusal can't come from the owner rule instead. A reported
    // size above 64 keeps the case to files that claim far more than their few bytes.
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || st.st_uid != ::geteuid() || st.st_size <= 64) {
        GTEST_SKIP() << kShortAttribute << " is not a short file of this user's that reports a larger size";
    }
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "online.ini", 0600));
    EXPECT_FALSE(fs::exists(root_ / "dest/online.ini"));
    EXPECT_FALSE(hasStagingLeftovers(root_ / "dest"));
}

TEST_F(MigrationCopy, RefusesSourcesAndTargetsWithASecondLinkOrOfAnotherKind) {
    auto linkedSource = openSource("data");
    fs::create_hard_link(root_ / "source.ini", root_ / "second.ini");
    EXPECT_FALSE(copyLocalFileForMigration(linkedSource.get(), destination_.get(), "x.ini", 0600))
        << "source with a second hard link";

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // The write end stays open and nothing is written, so reading the pipe would block. The
    // refusal has to come from the file type before any read.
    detail::UniqueFd pipeRead(pipeEnds[0]);
    detail::UniqueFd pipeWrite(pipeEnds[1]);
    EXPECT_FALSE(copyLocalFileForMigration(pipeRead.get(), destination_.get(), "x.ini", 0600)) << "pipe source";
    EXPECT_TRUE(fs::is_empty(root_ / "dest"));

    // An existing target is only compared, but its mode is set: a second
    // link would hand that mode to a file of another name.
    fs::remove(root_ / "second.ini");
    // The second link to the source is gone by now and the bytes match, so the target's own second
    // link is the only reason left to refuse.
    const fs::path target = dir_.writeFile("dest/x.ini", "data");
    fs::permissions(target, fs::perms(0600));
    fs::create_hard_link(target, root_ / "elsewhere.ini");
    EXPECT_FALSE(copyLocalFileForMigration(linkedSource.get(), destination_.get(), "x.ini", 0644))
        << "target with a second hard link";
    // Both names share one inode, so a mode set through x.ini would be visible here.
    EXPECT_EQ(permissionsOf(root_ / "elsewhere.ini"), 0600u);

    // Targets that are no regular file, each with a source of its own size.
    auto empty = openSource("");
    ASSERT_EQ(::mkfifo((root_ / "dest/fifo.ini").c_str(), 0600), 0);
    // A FIFO reports size 0, the same as the empty source, so a size check can't be what refuses
    // it.
    EXPECT_FALSE(copyLocalFileForMigration(empty.get(), destination_.get(), "fifo.ini", 0644));
    EXPECT_EQ(permissionsOf(root_ / "dest/fifo.ini"), 0600u);
    fs::create_directory(root_ / "dest/folder.ini");
    fs::permissions(root_ / "dest/folder.ini", fs::perms(0700));
    struct stat folder {};
    ASSERT_EQ(::stat((root_ / "dest/folder.ini").c_str(), &folder), 0);
    // As long as the size the directory reports, which depends on the file system and is therefore
    // read at run time. Only the file type is left to tell the two apart.
    auto folderSized = openSource(std::string(static_cast<std::size_t>(folder.st_size), 'x'));
    EXPECT_FALSE(copyLocalFileForMigration(folderSized.get(), destination_.get(), "folder.ini", 0644));
    EXPECT_EQ(permissionsOf(root_ / "dest/folder.ini"), 0700u);
}

TEST_F(MigrationCopy, RootRefusesSourcesAndTargetsOfAnotherOwner) {
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    auto source = openSource("same");
    // The same bytes as the source, so the owner is the only thing wrong with this target.
    const fs::path foreignTarget = dir_.writeFile("dest/x.ini", "same");
    fs::permissions(foreignTarget, fs::perms(0600));
    ASSERT_EQ(::chown(foreignTarget.c_str(), *user, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "x.ini", 0644));
    EXPECT_EQ(permissionsOf(foreignTarget), 0600u);

    // Now the source belongs to the other user. The copy goes to y.ini, a new name, so that the
    // foreign x.ini can't be the reason for the refusal.
    ASSERT_EQ(::fchown(source.get(), *user, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), "y.ini", 0600));
    EXPECT_FALSE(fs::exists(root_ / "dest/y.ini"));
}

TEST_F(MigrationCopy, RefusesBadNamesAndUnsuitableSources) {
    auto source = openSource("data");
    // Names that are empty, stand for a directory or contain a slash could lead out of the
    // destination directory or name no file in it.
    for (const char* name : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), name, 0600)) << name;
    }
    // The explicit length keeps the NUL inside the view. A system call would stop at it and use
    // the name "a", so the name has to be refused before it is passed on.
    EXPECT_FALSE(copyLocalFileForMigration(source.get(), destination_.get(), std::string_view("a\0b", 3), 0600));

    // One mode with the group write bit and one with the write bit for others, so each is tested
    // on its own.
    for (const mode_t writableByOthers : {0620, 0602}) {
        auto shared = openSource("data", writableByOthers);
        EXPECT_FALSE(copyLocalFileForMigration(shared.get(), destination_.get(), "x.ini", 0600))
            << std::oct << writableByOthers;
    }

    // A source of the largest size is copied, one byte more is refused.
    constexpr std::uintmax_t kLargest = 64ull * 1024 * 1024;
    const fs::path huge = root_ / "huge.bin";
    // The order matters: 67108865 bytes come first, while dest is still empty, so the check below
    // can show that the refusal left nothing. The 67108864 bytes that follow are copied and fill
    // it.
    for (const std::uintmax_t size : {kLargest + 1, kLargest}) {
        { std::ofstream create(huge, std::ios::trunc); }
        fs::resize_file(huge, size);  // sparse, costs no disk
        detail::UniqueFd hugeFd(::open(huge.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(copyLocalFileForMigration(hugeFd.get(), destination_.get(), "huge.bin", 0600), size == kLargest)
            << size;
        if (size > kLargest) {
            EXPECT_TRUE(fs::is_empty(root_ / "dest"));
        }
    }
    // The file is the one from the second round and must have its full length, not just a reported
    // success.
    EXPECT_EQ(fs::file_size(root_ / "dest" / "huge.bin"), kLargest);
}

}  // namespace
}  // namespace utils
