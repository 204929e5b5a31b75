/*
 * Exercises the file helpers on real files in temporary folders, including links, non-UTF-8 names
 * and refused access. Most tests build a small tree, call one helper and then look at the disk as
 * well as the result, because a refused operation must also leave existing data alone. The access
 * test needs root: it forks a child that gives up its rights and reports back through its exit
 * status.
 */
#include "utils/system/file_utils.h"

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace utils {
namespace {

namespace fs = std::filesystem;
using orvo_test::readFile;
using orvo_test::TempDir;

TEST(FileUtils, QueriesAndDescriptions) {
    TempDir dir;
    const fs::path file = dir.writeFile("twelve.bin", "123456789012");
    fs::create_symlink(dir / "gone", dir / "dangling");

    EXPECT_EQ(fileSize(file), 12);
    EXPECT_EQ(fileSize(dir.path()), -1);
    EXPECT_EQ(fileSize(""), -1);
    EXPECT_TRUE(hasFileSize(file, 12));
    EXPECT_FALSE(hasFileSize(file, -1));
    EXPECT_FALSE(hasFileSize(file, 11));
    EXPECT_FALSE(hasFileSize(file, 13));
    const TempDir other;
    EXPECT_TRUE(hasFileSize(other.writeFile("empty.bin", ""), 0));
    // The helper's internal failure value is also -1, so this must not turn into a match.
    EXPECT_FALSE(hasFileSize(dir / "missing", -1)) << "a size nobody could read matches nothing";
    EXPECT_FALSE(hasFileSize(dir.path(), -1)) << "a folder has no size to match";
    EXPECT_TRUE(pathExists(file));
    EXPECT_FALSE(pathExists(dir / "dangling"));
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_TRUE(pathMayExist(file));
    EXPECT_FALSE(pathMayExist(dir / "missing"));
    // 300 letters exceed the usual limit of 255 bytes for one name, so the lookup fails with an
    // error that is neither "not found" nor "permission denied".
    EXPECT_FALSE(pathMayExist(dir / std::string(300, 'n'))) << "a name too long to look up may not exist";

    EXPECT_EQ(describeFileState(file), "exists=1, size=12");
    EXPECT_EQ(describeFileState(dir / "missing"), "exists=0, size=0");
    EXPECT_EQ(describeFileState(dir.path()), "exists=1, size=unknown");
    EXPECT_EQ(describeFileState(dir / std::string(300, 'n')), "exists=0, size=unknown") << "a name too long to look up";

    EXPECT_TRUE(hasExecutableOrLibraryExtension("a/Setup.EXE"));
    EXPECT_TRUE(hasExecutableOrLibraryExtension("lib.dll"));
    EXPECT_FALSE(hasExecutableOrLibraryExtension("lib.so"));
    EXPECT_FALSE(hasExecutableOrLibraryExtension("a.\xff"));

    dir.writeFile("sub/x", "");
    auto names = listDirectoryNames(dir.path());
    // Directory order is not defined, so the names are sorted before comparing. Only "sub" is
    // expected, not "sub/x": the listing does not descend.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"dangling", "sub", "twelve.bin"}));
    EXPECT_TRUE(listDirectoryNames(file).empty());
}

// A path that may not be looked up is neither absent nor removed.
TEST(FileUtils, PathsBehindAFolderWithoutAccess) {
    // Root is not held back by permission bits, so the checks must run as another user, and only
    // root can switch to one.
    const auto user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    TempDir dir;
    // The outer folder must let the other user through, so that the refusal comes from "private"
    // alone.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path hidden = dir.writeFile("private/x", "data");
    fs::permissions(dir / "private", fs::perms(0700));
    fs::create_directory(dir / "private/tree");
    // The child gives up root for good, while the parent keeps it and can still read the hidden
    // file afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 100 lies above 15, the sum of all the bits below, so a failed switch cannot be
        // taken for a set of failed checks.
        if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(100);
        // Expectations that fail in the child would not reach the parent's test result, so each
        // one sets a bit: an exit status of 5 means checks 1 and 4 failed. Leaving through _exit
        // keeps the child from running destructors and exit handlers that belong to the parent.
        int wrong = 0;
        if (!pathMayExist(hidden)) wrong |= 1;
        if (describeFileState(hidden) != "exists=0, size=unknown") wrong |= 2;
        if (removeFileIfExists(hidden)) wrong |= 4;
        if (removeDirectoryTree(dir / "private/tree")) wrong |= 8;
        ::_exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 may exist, 2 description, 4 file removal, 8 tree removal";
    // The refused removals must not have touched the file.
    EXPECT_EQ(readFile(hidden), "data");
}

TEST(FileUtils, SeekInputTo) {
    std::istringstream input("abcdef");
    EXPECT_TRUE(seekInputTo(input, 0, 0));
    EXPECT_FALSE(seekInputTo(input, 5, 4));
    EXPECT_FALSE(seekInputTo(input, -1, 10));
    EXPECT_FALSE(seekInputTo(input, 7, 6));
    ASSERT_TRUE(seekInputTo(input, 6, 6)) << "the end itself is a place to start from";
    EXPECT_EQ(input.get(), std::char_traits<char>::eof());
    // Reading at the end set failbit as well as eofbit. seekg resets only eofbit, so without this
    // call the next seek would fail.
    input.clear();
    ASSERT_TRUE(seekInputTo(input, 3, 6));
    EXPECT_EQ(input.get(), 'd');

    std::istringstream shorter("abc");
    // Offset 5 passes the range check against 10, so here it is the seek itself that fails: a
    // string stream refuses positions beyond its 3 characters.
    EXPECT_FALSE(seekInputTo(shorter, 5, 10)) << "the stream holds less than its declared size";
    std::istringstream failed("");
    // Reading from an empty stream puts it in a failed state, which offset 0 neither looks at nor
    // repairs.
    failed.get();
    EXPECT_TRUE(seekInputTo(failed, 0, 0)) << "offset 0 needs no seek";
}

TEST(FileUtils, EnsureAndRemove) {
    TempDir dir;
    const fs::path file = dir.writeFile("plain", "x");
    std::error_code error;
    EXPECT_FALSE(ensureDirectory(file, error));
    EXPECT_EQ(error, std::errc::not_a_directory);
    EXPECT_FALSE(ensureDirectory("", error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_TRUE(ensureDirectory(dir / "x/y/z", error));
    // The same object still held invalid_argument from the call before, so this shows that success
    // clears it.
    EXPECT_FALSE(error);
    EXPECT_TRUE(ensureDirectory(dir / "x/y/z"));
    EXPECT_TRUE(ensureParentDirectory("relative-name-without-parent"));
    EXPECT_TRUE(ensureParentDirectory(dir / "p/q/file"));
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));

    EXPECT_TRUE(removeFileIfExists(dir / "missing"));
    EXPECT_FALSE(removeFileIfExists(""));
    EXPECT_FALSE(removeFileIfExists(dir / "x")) << "non-empty directory";
    fs::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(removeFileIfExists(dir / "dangling"));
    // Asked with is_symlink because fs::exists follows the link and would be false for a dangling
    // one even if it were still there.
    EXPECT_FALSE(fs::is_symlink(dir / "dangling"));
    EXPECT_TRUE(removeFileIfExists(file));
    EXPECT_FALSE(fs::exists(file));

    const fs::path kept = dir.writeFile("kept", "x");
    EXPECT_FALSE(removeDirectoryTree(kept));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(removeDirectoryTree(dir / "missing"));
    EXPECT_FALSE(removeDirectoryTree(""));
    EXPECT_TRUE(removeDirectoryTree(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(FileUtils, CopyFileReplacing) {
    TempDir dir;
    const fs::path source = dir.writeFile("src", "new");
    const fs::path target = dir.writeFile("deep/t", "old");
    EXPECT_TRUE(copyFileReplacing(source, target));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_TRUE(copyFileReplacing(source, dir / "made/here/t"));
    EXPECT_EQ(readFile(dir / "made/here/t"), "new");
    std::error_code error;
    EXPECT_FALSE(copyFileReplacing("", target, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(copyFileReplacing(source, "", error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(copyFileReplacing(dir / "missing", target, error));
    EXPECT_TRUE(error);
}

TEST(FileUtils, ForEachRegularFile) {
    TempDir dir;
    dir.writeFile("a.txt", "");
    dir.writeFile("sub/b.txt", "");
    dir.writeFile("sub/Desktop.LNK", "");
    // The link to a file should be reported under its own name, while the link to "sub" must not
    // bring the files of that folder in a second time.
    fs::create_symlink(dir / "a.txt", dir / "link-to-file");
    fs::create_directory_symlink(dir / "sub", dir / "link-to-dir");

    std::vector<std::string> seen;
    EXPECT_TRUE(forEachRegularFile(
        dir.path(),
        [&](const fs::path& path, const fs::path& relative) {
            EXPECT_EQ(path, dir.path() / relative);
            seen.push_back(relative.native());
            return true;
        },
        true));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "link-to-file", "sub/b.txt"}));
    seen.clear();
    EXPECT_TRUE(forEachRegularFile(
        dir.path(),
        [&](const fs::path&, const fs::path& relative) {
            seen.push_back(relative.native());
            return true;
        },
        false));
    std::sort(seen.begin(), seen.end());
    // Sorting is by byte value, so "sub/Desktop.LNK" with its capital D comes before "sub/b.txt".
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "link-to-file", "sub/Desktop.LNK", "sub/b.txt"}));

    int calls = 0;
    // ++calls < 1 is already false on the first call, so the walk stops after one file and still
    // counts as a success.
    EXPECT_TRUE(forEachRegularFile(dir.path(), [&](const fs::path&, const fs::path&) { return ++calls < 1; }, false));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(forEachRegularFile(dir / "a.txt", [](const fs::path&, const fs::path&) { return true; }, false));
    // The braces make an empty std::function, which is refused before any walk.
    EXPECT_FALSE(forEachRegularFile(dir.path(), {}, false));
}

TEST(FileUtils, CopyDirectoryTree) {
    TempDir dir;
    dir.writeFile("src/a.txt", "A");
    dir.writeFile("src/deep/er/b.txt", "B");
    fs::create_directories(dir / "src/empty");
    fs::create_symlink(dir / "gone", dir / "src/dangling");
    EXPECT_TRUE(copyDirectoryTree(dir / "src", dir / "dst")) << "entries of other kinds are left out";
    // symlink_status looks at the entry itself; a plain exists would also be false if the dangling
    // link had been copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/dangling")));
    EXPECT_EQ(readFile(dir / "dst/deep/er/b.txt"), "B");
    EXPECT_TRUE(fs::is_directory(dir / "dst/empty"));

    dir.writeFile("dst2/deep/er/b.txt", "existing");
    EXPECT_FALSE(copyDirectoryTree(dir / "src", dir / "dst2")) << "never overwrites";
    // Only the existing file is checked, since which other files were copied before the stop
    // depends on the walk order.
    EXPECT_EQ(readFile(dir / "dst2/deep/er/b.txt"), "existing");
    EXPECT_FALSE(copyDirectoryTree(dir / "missing", dir / "dst3"));
    EXPECT_FALSE(fs::exists(dir / "dst3"));
}

TEST(FileUtils, MatchBinarySizes) {
    TempDir dir;
    // The counterparts hold different text of equal length, such as "1234" and "abcd", because
    // only sizes are compared. The readme files differ in size, 7 bytes against 1, and must not
    // matter.
    dir.writeFile("a/app.exe", "1234");
    dir.writeFile("a/lib/x.DLL", "12");
    dir.writeFile("a/readme.txt", "differs");
    dir.writeFile("a/Skip/y.dll", "123");
    dir.writeFile("b/app.exe", "abcd");
    dir.writeFile("b/lib/x.DLL", "ab");
    dir.writeFile("b/readme.txt", "d");

    EXPECT_FALSE(matchBinarySizes(dir / "a", dir / "b", {})) << "Skip/y.dll has no counterpart";
    // The folder is called "Skip" and the exclusion "skip", so this also covers the comparison
    // without regard to case.
    EXPECT_TRUE(matchBinarySizes(dir / "a", dir / "b", {L"skip"}));
    dir.writeFile("b/lib/x.DLL", "abc");
    EXPECT_FALSE(matchBinarySizes(dir / "a", dir / "b", {L"skip"}));
    EXPECT_FALSE(matchBinarySizes(dir / "missing", dir / "b", {}));
    dir.writeFile("b/lib/x.DLL", "ab");
    dir.writeFile("a/empty.exe", "");
    dir.writeFile("b/empty.exe", "");
    EXPECT_TRUE(matchBinarySizes(dir / "a", dir / "b", {L"skip"})) << "empty on both sides";
    // Now the sizes are 0 and -1: an empty file must not be taken for a missing one.
    fs::remove(dir / "b/empty.exe");
    EXPECT_FALSE(matchBinarySizes(dir / "a", dir / "b", {L"skip"})) << "empty with no counterpart";
    fs::remove(dir / "a/empty.exe");

    // Names that are not UTF-8 fail the match instead of being passed over.
    dir.writeFile("b/lib/x.DLL", "ab");
    // No counterpart is created below "b", and none is needed: the folder name fails to convert
    // before any size is read. That conversion happens only because the exclusion list is not
    // empty.
    dir.writeFile("a/\xff/app.exe", "1");
    EXPECT_FALSE(matchBinarySizes(dir / "a", dir / "b", {L"skip"})) << "folder name";
    fs::remove_all(dir / "a/\xff");
    // Confirms that the trees match again, so the next failure can only come from the odd
    // extension.
    ASSERT_TRUE(matchBinarySizes(dir / "a", dir / "b", {L"skip"}));
    // Present with equal size on both sides, which leaves the unreadable extension as the one
    // reason to fail.
    dir.writeFile("a/odd.\xff", "1");
    dir.writeFile("b/odd.\xff", "1");
    EXPECT_FALSE(matchBinarySizes(dir / "a", dir / "b", {L"skip"})) << "extension";
}

}  // namespace
}  // namespace utils
