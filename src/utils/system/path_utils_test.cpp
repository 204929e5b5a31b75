/*
 * Checks the path helpers with tables of literal paths and, for file times, with a real link in a
 * temporary directory. The path cases need no files, since those functions work on text. Only the
 * time test creates any.
 */
#include "utils/system/path_utils.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace utils {
namespace {

namespace fs = std::filesystem;

TEST(PathUtils, IsPathWithin) {
    struct Case {
        const char* base;
        const char* candidate;
        bool within;
    };
    // /a/b/../c becomes /a/c and so leaves the base. The base /a/b/ keeps an empty last component,
    // which c does not match, so /a/b/c counts as outside.
    const Case cases[] = {
        {"/a/b", "/a/b/c", true},   {"/a/b", "/a/b", true},      {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b/../c", false}, {"/a/b/", "/a/b/c", false}, {"/a/b", "/a/./b//c/", true},
        {"/a/b", "/a", false},      {"/", "/anything", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPathWithin(c.base, c.candidate), c.within) << c.base << " / " << c.candidate;
    }
    EXPECT_FALSE(isPathWithin("", "/a"));
}

TEST(PathUtils, AbsoluteNormalPath) {
    EXPECT_EQ(absoluteNormalPath("a/./b/../c"), fs::current_path() / "a/c");
    EXPECT_EQ(absoluteNormalPath("/x/.."), fs::path("/"));
    EXPECT_EQ(absoluteNormalPath("/x/y/"), fs::path("/x/y/"));
    EXPECT_EQ(absoluteNormalPath(""), fs::path());
}

TEST(PathUtils, PathToUtf8AndFromWide) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The length 6 keeps the NUL and the x after it in the string; without it the text would end
    // at /nul and be accepted.
    const Case cases[] = {
        {"/home/\xc3\xa9t\xc3\xa9/f.txt", true},
        {"", false},
        {"/bad/\xff.txt", false},
        {std::string("/nul\0x", 6), false},
    };
    for (const Case& c : cases) {
        // The old content shows that a refused path empties the output.
        std::string out = "stale";
        EXPECT_EQ(pathToUtf8(fs::path(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.text : std::string());
    }
    EXPECT_EQ(pathFromWide(L"/tmp/\u00e9"), fs::path("/tmp/\xc3\xa9"));
    EXPECT_TRUE(pathFromWide(std::wstring(1, wchar_t(0xD800))).empty());
}

TEST(PathUtils, FileModificationTimeOfLinkItself) {
    orvo_test::TempDir dir;
    const fs::path file = dir.writeFile("f", "x");
    const fs::path link = dir / "link";
    fs::create_symlink(file, link);
    // lutimes sets the link's own times. The file keeps its recent time, so the expectations below
    // would notice a link being followed.
    const struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::lutimes(link.c_str(), times), 0);

    EXPECT_EQ(fileModificationTime(link), 1000000);
    EXPECT_GT(fileModificationTime(file), 1000000);
    EXPECT_EQ(fileModificationTime(dir / "missing"), 0);
}

}  // namespace
}  // namespace utils
