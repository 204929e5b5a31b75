/*
 * Tests the list builders, the descriptor helpers and the URI parser they rely on, mostly against
 * real files in a temporary folder. Cases that ordinary files cannot produce on demand, such as an
 * entry that changes between listing and opening or a read that fails, come from a small FUSE file
 * system served by a thread of the test process. Several tests change state of the whole process,
 * namely standard input or the open file limit. They put it back before their closing assertions,
 * or work in a forked child where it cannot be put back.
 */
#include "client_core/clipboard/model/clipboard_file_descriptor.h"

// Has to come before fuse.h, which uses it to choose the API; the getattr and readdir callbacks
// below have the parameters of version 3.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_core/clipboard/model/file_uri_list.h"
#include "tests/support/file_open_watch.h"
#include "tests/support/temp_dir.h"

namespace client_core::clipboard {
namespace {

TEST(FileUriListTest, DecodesLocalFileUrisOnly) {
    // An escaped "#" (%23) is part of the name, while a bare "#" or "?" is refused. Escapes that
    // would decode to "/" or a zero byte are refused too, since they would change what the path
    // means.
    const struct {
        const char* uri;
        const char* path;  // null: refused
    } cases[] = {
        {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
        {"file://localhost/home/u/x", "/home/u/x"},
        {"file:///a%23b", "/a#b"},
        {"file://host/x", nullptr},
        {"file:///a%2Fb", nullptr},
        {"file:///a%00b", nullptr},
        {"file:///a?x", nullptr},
        {"file:///a#x", nullptr},
        {"file:///a%4", nullptr},
        {"file:///a%zz", nullptr},
        {"file:///a%2z", nullptr},
        {"file:///a%09b", "/a\tb"},
        {"file:///", nullptr},
        {"file:///a", "/a"},
        {"file:///a\\b", nullptr},
        {"http:///a", nullptr},
        {"file://", nullptr},
        // An escape at the very end, digits of either case, each bad digit.
        {"file:///a%41", "/aA"},
        {"file:///a%c3%A9", "/a\xc3\xa9"},
        {"file:///a%2fb", nullptr},
        {"file:///a%4g", nullptr},
        {"file:///a%g4", nullptr},
        {"file:///a%6f", "/ao"},
        {"file:///a%6a%4A", "/ajJ"},
        {"file:///a%F0%9F%98%80", "/a\xf0\x9f\x98\x80"},
        {"file:///a%g0%9f%98%80", nullptr},  // read as -16 + 0, the bad digit would begin a UTF-8 emoji
        {"file:///a%ff", nullptr},
    };
    for (const auto& c : cases) {
        std::string path;
        // The return value must match whether a path is expected; the path itself is compared only
        // for accepted rows.
        EXPECT_EQ(parseLocalFileUri(c.uri, path), c.path != nullptr) << c.uri;
        if (c.path) { EXPECT_EQ(path, c.path) << c.uri; }
    }
    // 258 letters plus the leading slash make 259, the longest path accepted here; one more letter
    // is refused.
    const std::string longName(258, 'n');
    std::string path;
    EXPECT_TRUE(parseLocalFileUri("file:///" + longName, path)) << "259 units with the slash";
    EXPECT_FALSE(parseLocalFileUri("file:///" + longName + "n", path)) << "260 units";
    EXPECT_FALSE(parseLocalFileUri(std::string("file:///a\0b", 11), path));
    // `path` held the long name after the accepted call above, so finding it empty shows that a
    // refusal clears it.
    EXPECT_EQ(path, "") << "a refused uri leaves no path";
    // In turn an empty name, a backslash, a zero byte and a byte that is not UTF-8.
    for (const std::string& name : {std::string(), std::string("a\\b"), std::string("a\0b", 3), std::string("\xff")}) {
        EXPECT_FALSE(isValidDescriptorName(name)) << testing::PrintToString(name);
    }
    // An escape cut short by the end of the text, though more follows in memory.
    const std::string buffer = "file:///a%41";
    // The view ends after "%4" while the "1" still follows in the buffer. A decoder that took two
    // digits without checking the end would accept this as "/aA".
    EXPECT_FALSE(parseLocalFileUri(std::string_view(buffer).substr(0, buffer.size() - 1), path));
    // buildDescriptorsFromUriList skips the same "copy" line, so the two functions differ here on
    // purpose of the format: this one accepts only URIs, comments and empty lines.
    EXPECT_FALSE(isLocalFileUriList("copy\nfile:///tmp/a")) << "the file manager's text is not a uri list";
    EXPECT_TRUE(isLocalFileUriList("file:///tmp/a\r\n"));
    EXPECT_TRUE(isLocalFileUriList("file:///tmp/a\r\n\r\n")) << "a line of only its ending is empty";
    EXPECT_TRUE(isLocalFileUriList("# comment\nfile:///tmp/a\n\nfile:///tmp/b"));
    EXPECT_FALSE(isLocalFileUriList("file:///tmp/a\nfile://other/b"));
    // Comments and empty lines alone are not enough; at least one URI is needed.
    EXPECT_FALSE(isLocalFileUriList("\n# only a comment\n"));
}

class ClipFileDescriptorTest : public ::testing::Test {
protected:
    // The path is inserted without percent-encoding, so this works only for names that need no
    // escape.
    std::string uri(const std::string& relative) const { return "file://" + (dir_ / relative).string(); }
    std::filesystem::path path(const std::string& relative) const { return dir_ / relative; }

    orvo_test::TempDir dir_{"orvo-clip-enum-"};
};

// Flattens the list to its names in list order, so that tests can compare order and content
// together.
std::vector<std::string> names(const ClipFileDescriptor& list) {
    std::vector<std::string> out;
    for (const ClipFileEntry& entry : list.entries) out.push_back(entry.name);
    return out;
}

TEST_F(ClipFileDescriptorTest, WalksFoldersDepthFirstWithAttributes) {
    std::filesystem::create_directories(path("d/s"));
    dir_.writeFile("d/x", "0123456789");
    dir_.writeFile("d/s/y", "why");
    dir_.writeFile("ro", "r");
    ::chmod(path("ro").c_str(), 0444);
    ::chmod(path("d").c_str(), 0755);
    // 100 seconds before 1970, to reach the branch that sends a negative time as 0.
    const struct timeval old[2] = {{-100, 0}, {-100, 0}};
    ::utimes(path("d/s/y").c_str(), old);
    // Mixes "\r\n" and "\n" endings after a "copy" line, which must not become an item.
    const auto list = buildDescriptorsFromUriList(9, "copy\n" + uri("d") + "\r\n" + uri("ro") + "\n");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->id, 9u);
    const auto order = names(*list);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.front(), "d");
    EXPECT_EQ(order.back(), "ro");
    // readdir promises no order, so "d\x" may come before or after "d\s". The test therefore fixes
    // only what the walk guarantees: "d" first, "ro" last, and "d\s\y" right behind its folder.
    const auto s = std::find(order.begin(), order.end(), "d\\s");
    ASSERT_NE(s, order.end());
    EXPECT_EQ(*(s + 1), "d\\s\\y") << "a folder's entries follow it at once";
    const ClipFileEntry& d = list->entries[0];
    EXPECT_EQ(d.descriptor.file_attributes(), kAttributeDirectory);
    EXPECT_EQ(d.descriptor.unix_mode(), 0755u);
    EXPECT_EQ(d.descriptor.file_size(), 0u);
    EXPECT_FALSE(d.file) << "a walked folder keeps no descriptor";
    EXPECT_EQ(list->entries.back().descriptor.file_attributes(), kAttributeNormal | kAttributeReadOnly);
    ClipFileEntry y;
    // The entry after "d\s" is "d\s\y", as checked above; its index depends on the order readdir
    // gave.
    ASSERT_TRUE(list->entryAt(uint32_t(s - order.begin() + 1), y));
    EXPECT_EQ(y.descriptor.last_write_time(), 0u) << "times before 1970";
    EXPECT_EQ(y.descriptor.file_attributes(), kAttributeNormal);
    EXPECT_EQ(y.descriptor.file_size(), 3u);
    EXPECT_EQ(y.descriptor.file_name(), "d\\s\\y");
    EXPECT_FALSE(list->entryAt(uint32_t(order.size()), y)) << "one past the last entry";
    ASSERT_TRUE(list->entryAt(uint32_t(order.size() - 1), y));
    EXPECT_EQ(y.name, "ro");
    struct stat roInfo {};
    ASSERT_EQ(::stat(path("ro").c_str(), &roInfo), 0);
    EXPECT_EQ(y.descriptor.last_write_time(), uint64_t(roInfo.st_mtime));
    EXPECT_EQ(y.descriptor.unix_mode(), 0444u);
    EXPECT_EQ(y.descriptor.file_size(), 1u);

    // Reads go through the descriptor opened while walking, not the path.
    const uint32_t x = uint32_t(std::find(order.begin(), order.end(), "d\\x") - order.begin());
    std::filesystem::rename(path("d/x"), path("moved"));
    dir_.writeFile("d/x", "replaced");
    std::string out;
    EXPECT_TRUE(list->readRange(x, 8, 100, out));
    EXPECT_EQ(out, "89");
    // Offset 10 is exactly the end of the file: a success with no bytes, not a failure.
    EXPECT_TRUE(list->readRange(x, 10, 100, out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(list->readRange(x, 0, ClipFileDescriptor::kMaxReadBytes + 1, out));
    // The largest offset is 2^63 - 1. The reads from here on probe both sides of it, with length 0
    // and 1, because the offset and the end of the range are checked separately.
    EXPECT_FALSE(list->readRange(x, uint64_t(1) << 63, 1, out));
    EXPECT_FALSE(list->readRange(x, (uint64_t(1) << 63) - 1, 1, out));
    EXPECT_TRUE(list->readRange(x, (uint64_t(1) << 63) - 1, 0, out)) << "nothing at the largest offset";
    EXPECT_FALSE(list->readRange(x, uint64_t(1) << 63, 0, out));
    EXPECT_TRUE(list->readRange(x, (uint64_t(1) << 63) - 2, 1, out)) << "the last byte an offset can name";
    EXPECT_EQ(out, "");
    // The largest length allowed, far beyond the ten bytes present, so the result must be cut to
    // what was read.
    EXPECT_TRUE(list->readRange(x, 0, ClipFileDescriptor::kMaxReadBytes, out));
    EXPECT_EQ(out, "0123456789");
    EXPECT_FALSE(list->readRange(0, 0, 1, out)) << "a folder";
    EXPECT_FALSE(list->readRange(99, 0, 1, out));
    EXPECT_FALSE(list->readRange(uint32_t(order.size()), 0, 1, out)) << "one past the last entry";
    EXPECT_TRUE(list->readRange(uint32_t(order.size() - 1), 0, 1, out)) << "the last entry";
    EXPECT_EQ(out, "r");
    EXPECT_EQ(list->forEachDescriptor(0, 2, [](const ClipFileEntry&) {}), 2u) << "at most the maximum";
    std::vector<std::string> last;
    // Starting at 4 of 5 entries leaves one to visit, however large the maximum.
    EXPECT_EQ(list->forEachDescriptor(4, 1500, [&](const ClipFileEntry& e) { last.push_back(e.name); }), 1u);
    EXPECT_EQ(last, std::vector<std::string>{"ro"});
    uint32_t visited = 0;
    EXPECT_EQ(list->forEachDescriptor(3, 1500, [&](const ClipFileEntry&) { ++visited; }), 2u);
    EXPECT_EQ(visited, 2u);
    // A start equal to the size visits nothing and returns 0.
    EXPECT_EQ(list->forEachDescriptor(5, 1500, [](const ClipFileEntry&) {}), 0u);
}

TEST_F(ClipFileDescriptorTest, RefusesWholeCopiesThatCannotBeOfferedSafely) {
    std::filesystem::create_directories(path("d"));
    dir_.writeFile("d/ok", "ok");
    dir_.writeFile("target", "t");
    std::filesystem::create_symlink(path("target"), path("d/link"));
    std::filesystem::create_symlink(path("target"), path("top-link"));
    std::filesystem::create_directories(path("bs"));
    dir_.writeFile("bs/a\\b", "x");
    ::mkfifo(path("d/fifo").c_str(), 0600);

    // Set up before the list is built, so that an open during the walk is noticed. It shows that
    // the type check by fstatat comes before the open.
    orvo_test::FileOpenWatch fifoOpened(path("d/fifo").string());
    ASSERT_TRUE(fifoOpened.ok());
    const auto skipped = buildDescriptorsFromUriList(1, uri("d"));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(names(*skipped), (std::vector<std::string>{"d", "d\\ok"})) << "links and FIFOs inside are skipped";
    EXPECT_FALSE(fifoOpened.opened()) << "a FIFO is skipped without being opened";
    // Each row must give null for the whole text. Folder "d" alone was accepted just above, so in
    // the third row it is the line with the foreign host that causes the refusal.
    const struct {
        std::string text;
        const char* why;
    } refused[] = {
        {uri("top-link"), "a linked item"},
        {uri("bs"), "a backslash in a name below"},
        {uri("d") + "\n" + "file://other" + path("target").string(), "one bad line"},
        {uri("missing"), "a missing item"},
        {"# nothing\n", "no item"},
        {uri("d/fifo"), "a special file at the top"},
        {"file://" + path("d").string() + "/../d", "a parent step in the path"},
        {"file://" + path("d").string() + "/./ok", "a current-folder step in the path"},
        {"file://" + path("d").string() + "//ok", "an empty step in the path"},
    };
    for (const auto& r : refused) EXPECT_FALSE(buildDescriptorsFromUriList(1, r.text)) << r.why;
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {"relative/path"}));
    // openPathNoFollow skips the first character unseen, so "xtmp/f" would open "/tmp/f". Only the
    // builder's check for a root directory stops such a path.
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {"x" + path("d/ok").string().substr(1)}))
        << "a relative path that would name an existing file if its first letter were a slash";
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {"/"}));
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {path("bs/a\\b")})) << "a backslash in the item's own name";
    const auto cut = buildDescriptorsFromUriList(1, "cut\n# a comment\n\n" + uri("d/ok"));
    ASSERT_TRUE(cut) << "the file manager's cut line, comments and empty lines are not items";
    // A file named directly is listed by its own name, without the folder it lies in.
    EXPECT_EQ(names(*cut), std::vector<std::string>{"ok"});
    const auto both = buildDescriptorsFromPaths(0, {path("d/ok"), path("target")});
    ASSERT_TRUE(both);
    EXPECT_EQ(names(*both), (std::vector<std::string>{"ok", "target"}));
    // The name must come from the folder before the slash, since the part after it is empty.
    const auto trailing = buildDescriptorsFromPaths(0, {path("d").string() + "/"});
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->entries[0].name, "d");
}

TEST_F(ClipFileDescriptorTest, SixtyFourLevelsAtMost) {
    std::filesystem::path deep = path("top");
    // "top" is depth 0 and the 64 nested folders are depths 1 to 64, the deepest level allowed.
    // One more folder reaches 65 and refuses the copy, not just that folder.
    for (int i = 0; i < 64; ++i) deep /= "l";
    std::filesystem::create_directories(deep);
    EXPECT_TRUE(buildDescriptorsFromPaths(0, {path("top")})) << "64 levels below the item";
    std::filesystem::create_directories(deep / "l");
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {path("top")})) << "65 levels";
}

TEST_F(ClipFileDescriptorTest, AHundredThousandEntriesAtMost) {
    dir_.writeFile("f", "x");
    for (const size_t before : {ClipFileDescriptor::kMaxEntries - 1, ClipFileDescriptor::kMaxEntries}) {
        ClipFileDescriptor list(1);
        // Blank entries stand in for real files, as only the size of the list counts for this
        // check.
        list.entries.resize(before);
        const int fd = ::open(path("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // At 99,999 entries the file is added and the size becomes 100,000; at 100,000 it is
        // refused and the size stays. Either way the call takes over `fd`, so the test does not
        // close it.
        EXPECT_EQ(appendDescriptorTree(list, fd, "f", 0), before < ClipFileDescriptor::kMaxEntries) << before;
        EXPECT_EQ(list.entries.size(), std::min(before + 1, ClipFileDescriptor::kMaxEntries)) << before;
    }
}

TEST_F(ClipFileDescriptorTest, AFileIsReadOnlyOnlyWhenNobodyMayWriteIt) {
    // 0464 and 0446 leave the write bit to group or others alone, which is enough not to be
    // read-only. 04755 adds the set-user-ID bit, which must not show up in unix_mode: 04755 & 0777
    // is 0755.
    const std::pair<mode_t, uint32_t> cases[] = {{0644, kAttributeNormal},
                                                 {0464, kAttributeNormal},
                                                 {0446, kAttributeNormal},
                                                 {0444, kAttributeNormal | kAttributeReadOnly},
                                                 {04755, kAttributeNormal}};
    for (const auto& [mode, attributes] : cases) {
        dir_.writeFile("f", "x");
        ::chmod(path("f").c_str(), mode);
        ClipFileDescriptor list(1);
        ASSERT_TRUE(appendDescriptorTree(list, ::open(path("f").c_str(), O_RDONLY | O_CLOEXEC), "f", 0));
        EXPECT_EQ(list.entries[0].descriptor.file_attributes(), attributes) << std::oct << mode;
        EXPECT_EQ(list.entries[0].descriptor.unix_mode(), mode & 0777) << "only the permission bits travel";
        // An ordinary user could not write to the 0444 file again, so each case starts with a new
        // one.
        std::filesystem::remove(path("f"));
    }
    dir_.writeFile("f", "x");
    ClipFileDescriptor unnamed(1);
    EXPECT_FALSE(appendDescriptorTree(unnamed, ::open(path("f").c_str(), O_RDONLY | O_CLOEXEC), "\xff", 0))
        << "a name that is not UTF-8";
    // The name is checked before the entry is added, so a refusal leaves the list as it was.
    EXPECT_TRUE(unnamed.entries.empty());
}

TEST_F(ClipFileDescriptorTest, PathsAreOpenedStepByStepWithoutFollowingLinks) {
    std::filesystem::create_directories(path("d"));
    dir_.writeFile("d/f", "x");
    std::filesystem::create_symlink(path("d"), path("link"));
    // The second argument is an entry count that only appears in log lines, so 0 will do.
    const int fd = openPathNoFollow(path("d/f").string(), 0);
    ASSERT_GE(fd, 0);
    struct stat opened {};
    struct stat expected {};
    ::fstat(fd, &opened);
    ::stat(path("d/f").c_str(), &expected);
    // The inode number shows that the last component was opened and not a folder on the way to it.
    EXPECT_EQ(opened.st_ino, expected.st_ino);
    ::close(fd);
    const struct {
        std::string path;
        int error;
    } refused[] = {
        {path("link/f").string(), ELOOP},
        {path("d").string() + "/../d/f", EINVAL},
        {path("d").string() + "/./f", EINVAL},
        {path("d").string() + "//f", EINVAL},
        {path("d/missing").string(), ENOENT},
    };
    for (const auto& r : refused) {
        // Cleared so that a value left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(openPathNoFollow(r.path, 0), -1) << r.path;
        EXPECT_EQ(errno, r.error) << r.path;
    }
}

TEST_F(ClipFileDescriptorTest, TheOpenFileLimitIsRaisedByItsOwnSizeUpToTheHardLimit) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The cases need a finite hard limit with room above 2000; "10 below the hard limit" has no
    // meaning when it is infinite.
    if (saved.rlim_max < 4096 || saved.rlim_max == RLIM_INFINITY) GTEST_SKIP() << "hard limit unsuitable";
    // Sets the soft limit, raises it once, reads the result and puts the saved limit back before
    // returning, so the expectations run with the usual number of descriptors.
    const auto raisedFrom = [&](rlim_t soft) {
        struct rlimit set = saved;
        set.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &set);
        const bool raised = raiseOpenFileLimit(0);
        struct rlimit now {};
        ::getrlimit(RLIMIT_NOFILE, &now);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        return std::make_pair(raised, now.rlim_cur);
    };
    // Doubling 100 would add only 100, so the minimum step of 256 applies: 100 + 256 = 356.
    EXPECT_EQ(raisedFrom(100), std::make_pair(true, rlim_t(356))) << "by 256 at least";
    EXPECT_EQ(raisedFrom(1000), std::make_pair(true, rlim_t(2000))) << "doubled";
    // Only 10 are left below the hard limit, so the step is cut to 10 and the raise still counts
    // as done.
    EXPECT_EQ(raisedFrom(saved.rlim_max - 10), std::make_pair(true, saved.rlim_max)) << "up to the hard limit";
    EXPECT_EQ(raisedFrom(saved.rlim_max), std::make_pair(false, saved.rlim_max)) << "nothing left to raise";
}

// A file system whose folder lists "ok" and "socket-like": both look like
// regular files, but opening "socket-like" fails with `openError` (ENXIO: a
// socket that took a file's place between the listing and the open; ELOOP: a
// link that did). With `listError`, listing the folder fails with it. "ok"
// holds "data", read past any cache; see failReads.
class VanishingEntryMount {
public:
    VanishingEntryMount(const std::filesystem::path& at, int openError, int listError = 0) {
        // The callbacks are plain functions without an object, so the settings are static and
        // shared. A new mount overwrites them for one still alive, which is why the tests keep one
        // mount at a time.
        openError_ = openError;
        listError_ = listError;
        static const fuse_operations operations = [] {
            fuse_operations o {};
            o.getattr = getattr;
            o.readdir = readdir;
            o.open = open;
            o.read = read;
            return o;
        }();
        char program[] = "orvo-clip-test";
        char* argv[] = {program};
        fuse_args args = FUSE_ARGS_INIT(1, argv);
        fuse_ = fuse_new(&args, &operations, sizeof operations, nullptr);
        if (fuse_ && fuse_mount(fuse_, at.c_str()) == 0) {
            mounted_ = true;
            // Requests are answered on a thread of their own: the test thread blocks inside its
            // file calls until this loop replies, and would wait forever if it had to run the loop
            // itself.
            loop_ = std::thread([this] { fuse_loop(fuse_); });
        }
    }
    ~VanishingEntryMount() {
        // The order matters: unmounting makes fuse_loop return, the join waits for that, and only
        // then may the handle the loop was using be destroyed.
        if (mounted_) fuse_unmount(fuse_);  // ends the loop
        if (loop_.joinable()) loop_.join();
        if (fuse_) fuse_destroy(fuse_);
    }
    bool ok() const { return mounted_; }
    // The next `count` reads of "ok" fail with `error`.
    static void failReads(int error, int count) {
        // The error is stored before the count, so a read that sees the new count also finds the
        // right error.
        readError_ = error;
        readFailures_ = count;
    }

private:
    static int getattr(const char* path, struct stat* info, fuse_file_info*) {
        std::memset(info, 0, sizeof *info);
        if (std::strcmp(path, "/") == 0) {
            info->st_mode = S_IFDIR | 0755;
            info->st_nlink = 2;
        } else if (std::strcmp(path, "/ok") == 0 || std::strcmp(path, "/socket-like") == 0) {
            // Both names claim to be regular files, so "socket-like" passes the check by fstatat
            // and its fate is decided by the open.
            info->st_mode = S_IFREG | 0644;
            info->st_nlink = 1;
            info->st_size = 4;
        } else {
            return -ENOENT;
        }
        return 0;
    }
    static int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                       fuse_readdir_flags) {
        if (listError_ != 0) return -listError_;
        for (const char* name : {".", "..", "ok", "socket-like"}) fill(buffer, name, nullptr, 0, fuse_fill_dir_flags{});
        return 0;
    }
    static int open(const char* path, fuse_file_info* file) {
        // Bypasses the page cache, so each read of the test reaches the read callback; cached data
        // would hide the failures set by failReads.
        file->direct_io = 1;
        return std::strcmp(path, "/ok") == 0 ? 0 : -openError_;
    }
    static int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
        // fetch_sub returns the old value, so with a count of 2 the old values 2 and 1 fail and 0
        // succeeds. The counter then runs below zero, which does no harm as failReads sets it
        // anew.
        if (readFailures_.fetch_sub(1) > 0) return -readError_;
        const std::string_view data = "data";
        if (offset >= off_t(data.size())) return 0;
        // A read of 10 bytes at offset 1 gets min(10, 3) = 3 bytes, "ata"; from offset 4 on, the
        // check above reports the end of the file.
        const size_t count = std::min(size, data.size() - size_t(offset));
        std::memcpy(buffer, data.data() + offset, count);
        return int(count);
    }

    static inline std::atomic<int> openError_ = ENXIO;
    static inline std::atomic<int> listError_ = 0;
    static inline std::atomic<int> readError_ = 0;
    static inline std::atomic<int> readFailures_ = 0;
    fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread loop_;
};

// An entry that turned into something other than a file is skipped; one
// that cannot be read refuses the whole copy.
TEST_F(ClipFileDescriptorTest, AnEntryThatCannotBeOpenedAsAFileIsSkipped) {
    // The first three codes are those isQuietOpenError accepts; EACCES and EIO stand for real
    // failures, where leaving the file out would offer an incomplete folder.
    const struct {
        int openError;
        bool skipped;
    } cases[] = {{ENXIO, true}, {ELOOP, true}, {EOPNOTSUPP, true}, {EACCES, false}, {EIO, false}};
    for (const auto& c : cases) {
        const std::filesystem::path at = path("mnt" + std::to_string(c.openError));
        std::filesystem::create_directories(at);
        // Lives for one pass of the loop, also when `continue` leaves it early, so the mount is
        // gone before the next case sets its own error.
        const VanishingEntryMount mount(at, c.openError);
        if (!mount.ok()) GTEST_SKIP() << "no FUSE mount here";
        const auto list = buildDescriptorsFromPaths(0, {at});
        if (!c.skipped) {
            EXPECT_FALSE(list) << "errno " << c.openError;
            continue;
        }
        ASSERT_TRUE(list) << "errno " << c.openError << ": the entry is skipped, not the whole copy refused";
        const std::string top = at.filename().string();
        EXPECT_EQ(names(*list), (std::vector<std::string>{top, top + "\\ok"})) << "errno " << c.openError;
    }
    std::filesystem::create_directories(path("unlisted"));
    // Opening the folder works but reading its entries fails, so readdir returns null with errno
    // set. The walk must not take that for an empty folder.
    const VanishingEntryMount unlisted(path("unlisted"), ENXIO, EIO);
    EXPECT_FALSE(buildDescriptorsFromPaths(0, {path("unlisted")})) << "a folder that cannot be listed refuses the copy";
}

// A read that a signal cut short is made again; one that fails gives nothing.
TEST_F(ClipFileDescriptorTest, AnInterruptedReadIsRetriedAndAFailedOneGivesNothing) {
    std::filesystem::create_directories(path("reads"));
    const VanishingEntryMount mount(path("reads"), ENXIO);
    if (!mount.ok()) GTEST_SKIP() << "no FUSE mount here";
    const auto list = buildDescriptorsFromPaths(0, {path("reads")});
    ASSERT_TRUE(list);
    // "socket-like" is skipped because of ENXIO, which puts "ok" at index 1 for the reads below.
    ASSERT_EQ(names(*list), (std::vector<std::string>{"reads", "reads\\ok"}));
    std::string out;
    // Two interruptions in a row, so the read succeeds only on its third try; retrying just once
    // would not be enough.
    VanishingEntryMount::failReads(EINTR, 2);
    EXPECT_TRUE(list->readRange(1, 0, 10, out));
    EXPECT_EQ(out, "data");
    VanishingEntryMount::failReads(EIO, 1);
    // Text left from earlier must be gone after a failed read, so that a caller cannot mistake it
    // for file content.
    out = "stale";
    EXPECT_FALSE(list->readRange(1, 1, 10, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(list->readRange(1, 1, 10, out)) << "the next read is not held to the failure";
    EXPECT_EQ(out, "ata");
}

// With standard input closed, a file opened for reading may get descriptor
// 0: its last owner closes it like any other.
TEST_F(ClipFileDescriptorTest, TheLastOwnerOfDescriptorZeroClosesIt) {
    // Asks for a number of 3 or more, so the copy cannot land on one of the standard descriptors.
    // If standard input was closed already, this gives -1 and nothing is put back later.
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    // open takes the lowest free number, which is 0 now that standard input is closed.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ownDescriptor(fd).reset();
    const bool closed = ::fcntl(0, F_GETFD) == -1;
    // Frees descriptor 0 if the owner failed to, so that the test leaves nothing behind.
    if (fd == 0 && !closed) ::close(0);
    if (savedStdin >= 0) {
        ::dup2(savedStdin, 0);
        ::close(savedStdin);
    }
    // Asserted only after standard input is back, because a failing ASSERT leaves the test at
    // once.
    ASSERT_EQ(fd, 0);
    EXPECT_TRUE(closed);
}

// Each link in /proc/self/fd names what a descriptor has open, so a link to "/" means the root
// folder is still held. The error code overload is used because a descriptor may be gone by the
// time its link is read.
bool holdsTheRootFolder() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == "/") return true;
    }
    return false;
}

// With standard input closed the walk from the root starts on descriptor 0,
// which is closed again once the next step is open.
TEST_F(ClipFileDescriptorTest, AnItemOpensWithStandardInputClosed) {
    dir_.writeFile("f", "x");
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    auto list = buildDescriptorsFromPaths(0, {path("f")});
    // Checked while the list is still alive; the list itself holds only "f", so an open "/" could
    // only be left over from the walk.
    const bool rootHeld = holdsTheRootFolder();
    std::string out;
    const bool read = list && list->readRange(0, 0, 1, out);
    // The file may itself have landed on descriptor 0. Were the list dropped after dup2, it would
    // close the restored standard input instead of its own file.
    list.reset();
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_FALSE(rootHeld) << "the root folder was left open";
    EXPECT_TRUE(read);
    EXPECT_EQ(out, "x");
}

// In a child whose hard limit leaves exactly `free` descriptor numbers: 0 when
// the copy of `folder` is refused, 1 when it is listed whole (3 entries).
int walkWithFreeDescriptors(const std::filesystem::path& folder, int free) {
    // The hard limit is lowered too, which an ordinary process cannot undo, so this happens in a
    // child that then exits.
    const pid_t child = ::fork();
    if (child == 0) {
        int limit = 0;
        // The limit is one more than the highest number allowed. Counting up from 0 skips numbers
        // in use: with 0, 1 and 2 taken and 5 wanted free, it stops at 8, leaving 3 to 7.
        for (int available = 0; available < free; ++limit) {
            if (::fcntl(limit, F_GETFD) == -1) ++available;
        }
        // With soft and hard limit equal, raiseOpenFileLimit finds no room and openWithLimit
        // cannot rescue the walk.
        const struct rlimit tight = {rlim_t(limit), rlim_t(limit)};
        // Exit codes 2 and 3 mean that the limit could not be set or that the list had the wrong
        // size, so neither passes for one of the expected results.
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) ::_exit(2);
        const auto list = buildDescriptorsFromPaths(0, {folder});
        ::_exit(!list ? 0 : list->entries.size() == 3 ? 1 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches neither expected value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder that cannot be walked for want of descriptors refuses the whole
// copy instead of offering it without its content.
TEST_F(ClipFileDescriptorTest, AFolderThatCannotBeOpenedForWalkingRefusesTheCopy) {
    std::filesystem::create_directories(path("d/s"));
    dir_.writeFile("d/s/f", "x");
    // The walk holds d, a copy of d to read it, s and a copy of s, then f.
    EXPECT_EQ(walkWithFreeDescriptors(path("d"), 5), 1) << "enough descriptors";
    // Each count fails at another step: with 1 the path cannot get past the root, with 2 "s"
    // cannot be opened, with 3 it cannot be duplicated for reading, and with 4 there is none left
    // for "f".
    for (int free = 1; free <= 4; ++free) {
        EXPECT_EQ(walkWithFreeDescriptors(path("d"), free), 0) << free << " free descriptors";
    }
}

TEST_F(ClipFileDescriptorTest, RaisesTheOpenFileLimitWhenACopyNeedsMore) {
    std::filesystem::create_directories(path("files"));
    // Each listed file keeps its descriptor, so 400 files need far more than the 128 allowed
    // below.
    for (int i = 0; i < 400; ++i) std::ofstream(path("files/" + std::to_string(i))) << i;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 2048) GTEST_SKIP() << "hard limit too low";
    struct rlimit low = saved;
    // One raise is not enough: 128 + 256 = 384 is still short of 400 open files, and the second
    // raise doubles that to 768.
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto list = buildDescriptorsFromPaths(0, {path("files")});
    struct rlimit raised {};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(list);
    // The 400 files and the folder itself.
    EXPECT_EQ(list->entries.size(), 401u);
    EXPECT_GE(raised.rlim_cur, 512u) << "doubled, by at least 256, as often as needed";
    std::string out;
    // Index 400 is the last entry, a file opened after the limit had been raised.
    EXPECT_TRUE(list->readRange(400, 0, 10, out));
}

}  // namespace
}  // namespace client_core::clipboard
