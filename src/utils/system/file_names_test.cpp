/*
 * Runs the name check, the path check and the resolver over tables of inputs, printing the input
 * on a mismatch so that the failing row can be found. The paths under /srv/data need not exist,
 * since they are handled as text.
 */
#include "utils/system/file_names.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, IsSafeFileName) {
    const char* accepted[] = {"report.txt", "CON1", "COM0", "LPT10.log", "clock", "\xd0\xb4\xd0\xb0\xd1\x82\xd0\xb0",
                              "CON ", "a\x7f", "a b",
                              "PRNT", "NULL.txt", "COMA", "LPTX", "CLOCK"};
    for (const char* name : accepted) {
        EXPECT_TRUE(isSafeFileName(name)) << name;
    }
    // The elements are std::string because one entry holds a NUL in the middle; as a C string it
    // would end at "a" and be accepted.
    const std::string rejected[] = {"",        ".",        "..",      "a/b",     "/etc",     "con",
                                    "Con.txt", "aux.tar.gz", "COM1",  "lpt9.txt", "CLOCK$",  "clock$.x",
                                    "cLoCk$",  "CON.",     "a:b",     "a\\b",    "a\tb",     "a\xff",
                                    "dir/",    "q?",       "star*",   "pipe|",   "\"quoted\"", "<>",
                                    "a\x1f",  std::string("a\0b", 3), "\x01",
                                    // Each device name, and each forbidden mark on its own.
                                    "prn", "Nul.txt", "com9", "LPT1", "a<", "b>"};
    for (const std::string& name : rejected) {
        EXPECT_FALSE(isSafeFileName(name)) << name;
    }
}

TEST(FileNames, IsSafeRelativePath) {
    for (const char* path : {"dir/sub/file.txt", "dir/sub/", "file"}) {
        EXPECT_TRUE(isSafeRelativePath(path)) << path;
    }
    for (const char* path : {"dir//file", "../x", "./x", "/abs", "dir/CON/x", "", "/", "a/b//", "a/\xff/b", "a/b\x1f/c"}) {
        EXPECT_FALSE(isSafeRelativePath(path)) << path;
    }
}

TEST(FileNames, ResolvePathWithin) {
    struct Case {
        const char* relative;
        bool ok;
        const char* expected;
    };
    // An empty relative path yields the base with a closing slash, and fs::path compares
    // "/srv/data/" and "/srv/data" as different.
    const Case cases[] = {
        {"a/b", true, "/srv/data/a/b"},  {"a/../b", true, "/srv/data/b"}, {"", true, "/srv/data/"},
        {"../x", false, nullptr},        {"/etc/passwd", false, nullptr}, {"a/../../data2", false, nullptr},
    };
    // Both spellings of the base must give identical results, with or without the closing slash.
    for (const char* base : {"/srv/data", "/srv/data/"}) {
        for (const Case& c : cases) {
            // A marker value: a refused path must leave it as it was.
            fs::path out = "untouched";
            EXPECT_EQ(resolvePathWithin(base, c.relative, out), c.ok) << base << " " << c.relative;
            EXPECT_EQ(out, fs::path(c.ok ? c.expected : "untouched")) << base << " " << c.relative;
        }
    }
    fs::path out = "untouched";
    EXPECT_FALSE(resolvePathWithin("", "x", out)) << "no base is no folder to stay in";
    EXPECT_EQ(out, fs::path("untouched"));
}

}  // namespace
}  // namespace utils
