/*
 * Exercises the auto-save writer against real temporary folders, checking both the results it
 * reports and what is left on disk. Two C library calls are replaced for the whole test program,
 * so a test can make the next time or mode change fail by setting a flag. Most tests go through a
 * helper that runs the full open, write, finish and close sequence; those that need to stop
 * partway call the steps themselves. Directory listings include hidden files, which is how
 * leftover staging files are caught.
 */
#include "client_core/clipboard/model/clipboard_auto_save_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

// When set, the next change of a file's times fails as on a file system
// that refuses it.
std::atomic<bool> failNextTimeChange{false};
// The same for the next change of a descriptor's mode.
std::atomic<bool> failNextModeChange{false};

}  // namespace

// Stands in front of the C library's futimens for the whole test program.
extern "C" int futimens(int fd, const timespec times[2]) noexcept {
    // exchange clears the flag as it reads it, so exactly one call fails. Tests also read the flag
    // afterwards to prove that the call was reached.
    if (failNextTimeChange.exchange(false)) {
        errno = EIO;
        return -1;
    }
    // With a null path, utimensat acts on the descriptor itself, which is what futimens does on
    // Linux.
    return static_cast<int>(::syscall(SYS_utimensat, fd, nullptr, times, 0));
}

// Stands in front of the C library's fchmod the same way.
extern "C" int fchmod(int fd, mode_t mode) noexcept {
    if (failNextModeChange.exchange(false)) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

namespace client_core::clipboard {
namespace {

namespace fs = std::filesystem;

// Leaving the mode out keeps has_unix_mode false, so the writer falls back to the umask defaults.
// An mtime of 0 means that no time is applied.
qz_pb::ClipboardFileDescriptor entry(const std::string& name, std::optional<uint32_t> mode = std::nullopt,
                                     uint64_t mtime = 0) {
    qz_pb::ClipboardFileDescriptor descriptor;
    descriptor.set_file_name(name);
    if (mode) descriptor.set_unix_mode(*mode);
    descriptor.set_last_write_time(mtime);
    return descriptor;
}

// The file is closed whether or not finishing worked: after a failure that discards the staging
// file, after a success it just releases the descriptors and the lock.
bool writeFile(ClipboardAutoSaveWriter& writer, const qz_pb::ClipboardFileDescriptor& e, const std::string& data) {
    if (!writer.openFile(e)) return false;
    const bool ok = writer.writeAll(data.size(), data.data()) && writer.finishFile(e);
    writer.closeFile();
    return ok;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // A path that can't be read gives mode_t(-1), which no masked mode can equal.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

mode_t currentUmask() {
    // The umask can be read only by setting it, so it is zero for a moment and then put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename());
    // directory_iterator gives no fixed order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AutoSaveWriterTest, NameRules) {
    std::vector<std::string> parts;
    EXPECT_TRUE(splitRelativeName("a\\b\\c.txt", parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c.txt"}));
    std::string deep;
    // Builds "d/d/.../d" with 64 components, the most allowed. Adding "/d" below makes 65, which
    // must fail.
    for (int i = 0; i < 64; ++i) deep += (i ? "/" : "") + std::string("d");
    EXPECT_TRUE(splitRelativeName(deep, parts));
    // The explicit length of 3 keeps the NUL inside "a\0b". "\xC3" is the first byte of a two-byte
    // UTF-8 sequence with its second byte absent.
    for (const std::string& bad : {std::string("a/../b"), std::string("./a"), std::string(".."), std::string("/a"),
                                   std::string("a/"), std::string("a//b"), std::string("a\\\\b"), std::string(""),
                                   std::string("a\0b", 3), std::string("\xC3"), deep + "/d",
                                   std::string(256, 'x')}) {
        EXPECT_FALSE(splitRelativeName(bad, parts)) << bad;
    }
    EXPECT_TRUE(splitRelativeName(std::string(255, 'x'), parts));
    EXPECT_FALSE(isAcceptableEntry(entry("a", 01000)));
    // uint64_t(-5) is a huge unsigned number that the check reads back as -5.
    EXPECT_FALSE(isAcceptableEntry(entry("a", std::nullopt, uint64_t(-5))));
    EXPECT_TRUE(isAcceptableEntry(entry("a", 0777, 5)));
}

// The staging file beside a name of the longest lengths still fits in a
// file name: it is hidden and carries the name's first 200 bytes. Nothing
// but the file itself is left.
TEST(AutoSaveWriterTest, NamesUpToTheLongestAreWritten) {
    orvo_test::TempDir dir;
    ClipboardAutoSaveWriter writer(dir / "Downloads");
    ASSERT_TRUE(writer.usable());
    // 199, 200 and 201 surround the 200-byte cut, and 255 is the longest component accepted.
    for (size_t length : {199u, 200u, 201u, 230u, 255u}) {
        std::string name(length, char('a' + length % 26));
        // None of these lengths gives 'z' as the fill letter, so the last byte is distinct. At
        // length 201 it is byte 201 and must be missing from the staging name; at 200 it must
        // still be there.
        name.back() = 'z';
        ASSERT_TRUE(writer.openFile(entry(name))) << length;
        // The target doesn't exist yet, so the staging file is the sole entry at this point.
        const std::vector<std::string> staging = listing(dir / "Downloads");
        const std::string prefix = "." + name.substr(0, 200) + ".orvo-partial-";
        ASSERT_EQ(staging.size(), 1u) << length;
        EXPECT_EQ(staging[0].substr(0, prefix.size()), prefix) << length;
        // Limiting the start to the string's size keeps substr from throwing when the name is
        // shorter than expected, so the test reports a failure instead.
        const std::string number = staging[0].substr(std::min(prefix.size(), staging[0].size()));
        EXPECT_FALSE(number.empty()) << length;
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << staging[0];
        writer.removePartialFile();
        EXPECT_TRUE(writeFile(writer, entry(name), "x")) << length;
        EXPECT_EQ(orvo_test::readFile(dir / "Downloads" / name), "x") << length;
        std::filesystem::remove(dir / "Downloads" / name);
    }
    EXPECT_TRUE(listing(dir / "Downloads").empty());
}

// A client started with its standard input closed gets descriptor 0 for
// the destination folder, and that is a working writer.
TEST(AutoSaveWriterTest, DestinationOnDescriptorZeroIsUsable) {
    orvo_test::TempDir dir;
    // The copy is placed at 3 or above, clear of the standard descriptors. It is -1 if standard
    // input was already closed, and then nothing is put back.
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    {
        // The inner scope destroys the writer, and so closes its descriptor 0, before standard
        // input is put back on that number.
        ClipboardAutoSaveWriter writer(dir / "Downloads");
        EXPECT_TRUE(writer.usable());
        EXPECT_TRUE(writeFile(writer, entry("a.txt"), "x"));
    }
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_EQ(orvo_test::readFile(dir / "Downloads" / "a.txt"), "x");
}

// A file in a sub-folder: the folder's descriptor is opened through a
// copy of the destination's, which leaves descriptor 0 for the file itself.
TEST(AutoSaveWriterTest, FileOnDescriptorZeroIsWritten) {
    orvo_test::TempDir dir;
    ClipboardAutoSaveWriter writer(dir / "Downloads");
    // Done while descriptor 0 is still taken, so that the write below is the first to use the
    // freed number.
    ASSERT_TRUE(writer.createDirectory(entry("d")));
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    // The copy of the destination's descriptor takes 0, "d" opens on a higher number, and closing
    // the copy frees 0 for the staging file. The result is checked after standard input is back.
    const bool written = writeFile(writer, entry("d/a.txt"), "x");
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(orvo_test::readFile(dir / "Downloads" / "d" / "a.txt"), "x");
}

TEST(AutoSaveWriterTest, WritesTreesWithModesAndTimes) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir / "home/Downloads";
    ClipboardAutoSaveWriter writer(downloads);
    ASSERT_TRUE(writer.usable()) << "created with its parents";
    // Backslashes separate folders here, and both "a" and "b" are created on the way.
    EXPECT_TRUE(writeFile(writer, entry("a\\b\\c.txt", std::nullopt, 1600000000), "content"));
    EXPECT_EQ(orvo_test::readFile(downloads / "a/b/c.txt"), "content");
    struct stat info {};
    ASSERT_EQ(::stat((downloads / "a/b/c.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    // With a umask of 022, for example, this is 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~currentUmask()) << "no mode given: the usual one";
    EXPECT_TRUE(writeFile(writer, entry("a\\b\\d.txt"), "second")) << "into folders that already exist";
    EXPECT_EQ(orvo_test::readFile(downloads / "a/b/d.txt"), "second");

    // The staging file becomes 0444 before any content is written; the descriptor already open for
    // writing still accepts it.
    EXPECT_TRUE(writeFile(writer, entry("ro.txt", 0444), "read only"));
    ASSERT_EQ(::stat((downloads / "ro.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(orvo_test::readFile(downloads / "ro.txt"), "read only");

    ASSERT_TRUE(writer.createDirectory(entry("shared", 0550)));
    ASSERT_EQ(::stat((downloads / "shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "writable by us during the run";
    EXPECT_TRUE(writer.createDirectory(entry("shared", 0550))) << "a folder that is already there";
    ASSERT_TRUE(writer.createDirectory(entry("plain")));
    EXPECT_EQ(modeOf(downloads / "plain"), 0777 & ~currentUmask()) << "no mode given: the usual one";
    // mkdirat reports EEXIST, which is tolerated, but opening "ro.txt" as a directory then fails.
    EXPECT_FALSE(writer.createDirectory(entry("ro.txt"))) << "a file in the folder's place";
    // "shared" was recorded twice, once per successful call, and both records carry 0550.
    writer.restoreDirectoryAttributes();
    ASSERT_EQ(::stat((downloads / "shared").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0550u);
    EXPECT_EQ(listing(downloads), (std::vector<std::string>{"a", "plain", "ro.txt", "shared"}))
        << "no staging file left";

    // Entries the rules refuse are refused by both steps, with the reason.
    errno = 0;
    // 04755 has the setuid bit, beyond the 0777 limit. Clearing errno first shows that EINVAL
    // comes from this call.
    EXPECT_FALSE(writer.createDirectory(entry("setuid-dir", 04755)));
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_FALSE(writer.openFile(entry("setuid", 04755)));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(listing(downloads), (std::vector<std::string>{"a", "plain", "ro.txt", "shared"}));

    // A relative destination is turned down before any folder is created, and every later open
    // fails for want of a root descriptor.
    ClipboardAutoSaveWriter relative("relative/path");
    EXPECT_FALSE(relative.usable());
    EXPECT_FALSE(relative.openFile(entry("x")));
}

TEST(AutoSaveWriterTest, ExistingFileIsReplacedOnlyWhenComplete) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir.path();
    dir.writeFile("report.pdf", "old content");
    ClipboardAutoSaveWriter writer(downloads);
    // Cancelled halfway: the old file keeps its content.
    ASSERT_TRUE(writer.openFile(entry("report.pdf")));
    ASSERT_TRUE(writer.writeAll(3, "new"));
    // The three bytes went to the staging file, so the target still reads as before.
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "old content") << "never written into";
    writer.removePartialFile();
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "old content");
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"report.pdf"});
    // Closed without finishing (a failed transfer): the same.
    ASSERT_TRUE(writer.openFile(entry("report.pdf")));
    // No finish came first, so this drops the staging file. It also releases the lock on the old
    // file, which the next open has to take again.
    writer.closeFile();
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "old content");
    // Complete: replaced.
    EXPECT_TRUE(writeFile(writer, entry("report.pdf"), "new content"));
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "new content");
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"report.pdf"});
}

// A write the file system refuses part-way (here the file size limit) fails
// the file; the old file of the name keeps its content.
TEST(AutoSaveWriterTest, AWriteRefusedPartWayFailsTheFile) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir.path();
    dir.writeFile("report.pdf", "old content");
    ClipboardAutoSaveWriter writer(downloads);
    ASSERT_TRUE(writer.openFile(entry("report.pdf")));
    bool written = false;
    {
        // With a limit of 4 bytes, the 11-byte write can store only "new " before it is refused,
        // so writeAll has to notice the failure after partial progress. The limit ends with this
        // scope, before the cleanup.
        const orvo_test::ScopedFileSizeLimit limit(4);
        ASSERT_TRUE(limit.ok());
        written = writer.writeAll(11, "new content");
    }
    EXPECT_FALSE(written);
    writer.removePartialFile();
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "old content");
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"report.pdf"});
}

// A file whose time cannot be restored is not finished: nothing is put in
// place, an existing file of the name keeps its content and no staging file
// is left.
TEST(AutoSaveWriterTest, FileWhoseTimeCannotBeRestoredIsNotPutInPlace) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir.path();
    dir.writeFile("report.pdf", "old content");
    ClipboardAutoSaveWriter writer(downloads);
    // One name has an existing file to preserve, the other has none and must not appear at all.
    for (const std::string name : {"report.pdf", "fresh.txt"}) {
        failNextTimeChange = true;
        // The time must not be 0: applyFileAttributes would then skip futimens, and the flag would
        // stay set for a later call.
        EXPECT_FALSE(writeFile(writer, entry(name, std::nullopt, 1600000000), "new content")) << name;
        EXPECT_FALSE(failNextTimeChange) << "the time was set through futimens";
    }
    EXPECT_EQ(orvo_test::readFile(downloads / "report.pdf"), "old content");
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"report.pdf"});
    // The next file with a time is written as usual.
    EXPECT_TRUE(writeFile(writer, entry("fresh.txt", std::nullopt, 1600000000), "new content"));
    EXPECT_EQ(orvo_test::readFile(downloads / "fresh.txt"), "new content");
}

// A mode that cannot be set fails the step that sets it, and nothing is
// put in place.
TEST(AutoSaveWriterTest, ModeThatCannotBeSetFailsTheStep) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir.path();
    ClipboardAutoSaveWriter writer(downloads);
    failNextModeChange = true;
    // The folder has already been made when its mode change fails, so it remains on disk and shows
    // up in the listings below.
    EXPECT_FALSE(writer.createDirectory(entry("folder", 0750)));
    EXPECT_FALSE(failNextModeChange);

    failNextModeChange = true;
    // Here the failure comes after the staging file was created, so openFile has to remove it
    // itself.
    EXPECT_FALSE(writer.openFile(entry("opened.txt", 0640)));
    EXPECT_FALSE(failNextModeChange);
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"folder"}) << "no staging file left";

    ASSERT_TRUE(writer.openFile(entry("finished.txt", 0640)));
    ASSERT_TRUE(writer.writeAll(4, "data"));
    // Set only now because openFile also calls fchmod for this entry; set earlier, the flag would
    // be used up there and finishFile would succeed.
    failNextModeChange = true;
    EXPECT_FALSE(writer.finishFile(entry("finished.txt", 0640)));
    EXPECT_FALSE(failNextModeChange);
    // A failed finishFile leaves the staging file in place; closing is what removes it.
    writer.closeFile();
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"folder"});
}

// Something that took the file's place meanwhile is neither replaced nor
// reported as replaced; a file someone else holds locked is not touched.
TEST(AutoSaveWriterTest, TargetTakenOrLockedIsNotReplaced) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir.path();
    ClipboardAutoSaveWriter writer(downloads);
    ASSERT_TRUE(writer.openFile(entry("late.txt")));
    ASSERT_TRUE(writer.writeAll(3, "new"));
    // The name was free when the file was opened, so there was nothing to lock. Now a folder holds
    // it, and a rename can't put a file over a folder.
    dir.writeFile("late.txt/inside", "theirs");
    EXPECT_FALSE(writer.finishFile(entry("late.txt")));
    writer.closeFile();
    EXPECT_EQ(orvo_test::readFile(downloads / "late.txt/inside"), "theirs");
    EXPECT_EQ(listing(downloads), std::vector<std::string>{"late.txt"});

    dir.writeFile("busy.txt", "being written");
    const int holder = ::open((downloads / "busy.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file description, so this one conflicts with the writer's own
    // open even within the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(writeFile(writer, entry("busy.txt"), "ours"));
    ::close(holder);
    EXPECT_EQ(orvo_test::readFile(downloads / "busy.txt"), "being written");
    EXPECT_EQ(listing(downloads), (std::vector<std::string>{"busy.txt", "late.txt"}));
}

// The refusals come from different checks: the component rules, the no-follow folder walk, the
// no-follow open of the target, and the type and link count tests.
TEST(AutoSaveWriterTest, RefusesLinksAndSpecialFiles) {
    orvo_test::TempDir dir;
    const fs::path downloads = dir / "dl";
    fs::create_directories(downloads / "inside");
    fs::create_directory_symlink(downloads / "inside", downloads / "link");
    fs::create_directory_symlink("/etc", downloads / "escape");
    dir.writeFile("dl/linked", "two links");
    // The second name raises the link count to 2, while openFile accepts only 1.
    fs::create_hard_link(downloads / "linked", dir / "other-name");
    // No process has the FIFO open for writing, so an ordinary read-only open would hang the test
    // here; the writer opens it non-blocking and refuses it by type.
    ASSERT_EQ(::mkfifo((downloads / "fifo").c_str(), 0600), 0);
    dir.writeFile("target", "kept");
    fs::create_symlink(dir / "target", downloads / "file-link");
    ClipboardAutoSaveWriter writer(downloads);
    EXPECT_FALSE(writer.openFile(entry("link/x"))) << "a symbolic link on the way, even inside";
    EXPECT_FALSE(writer.openFile(entry("escape/passwd")));
    EXPECT_FALSE(writer.openFile(entry("linked")));
    EXPECT_FALSE(writer.openFile(entry("fifo")));
    EXPECT_FALSE(writer.openFile(entry("file-link"))) << "a symbolic link in the file's place";
    EXPECT_FALSE(writer.openFile(entry("../outside")));
    EXPECT_FALSE(writer.createDirectory(entry("link/sub")));
    // The return values alone wouldn't show a write that went through a link before failing, so
    // the contents and the link targets are checked as well.
    EXPECT_EQ(orvo_test::readFile(downloads / "linked"), "two links");
    EXPECT_TRUE(fs::is_symlink(downloads / "file-link"));
    EXPECT_EQ(orvo_test::readFile(dir / "target"), "kept");
    EXPECT_FALSE(fs::exists(downloads / "inside/x"));
    EXPECT_FALSE(fs::exists(dir / "outside"));
}

}  // namespace
}  // namespace client_core::clipboard
