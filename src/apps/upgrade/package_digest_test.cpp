// The text checks both modes of the upgrade program make on their arguments.
#include "apps/upgrade/package_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "apps/upgrade/service_install.h"
#include "tests/support/kept_input.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Known digests, also of a file longer than one read; through a descriptor
// given, which stays open, or by the path.
TEST(PackageDigestFile, TheDigestOfAFileIsItsMd5InLowerCaseHex) {
    orvo_test::TempDir dir("orvo-digest-");
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(70000, 'a'), "0b21388e04a856f824a29c58d71c8d40"},
    };
    for (const auto& [bytes, md5] : cases) {
        const auto path = dir.writeFile("f" + std::to_string(bytes.size()), bytes);
        EXPECT_EQ(upgrade::md5OfFile(path), md5) << bytes.size();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(upgrade::md5OfFile(dir.path() / "missing", fd), md5) << bytes.size();
        EXPECT_EQ(::close(fd), 0) << "the caller's descriptor is left open";
    }
    EXPECT_EQ(upgrade::md5OfFile(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(upgrade::md5OfFile(dir.path()), std::nullopt) << "a folder has no digest";
}

// A program started with standard input closed gets descriptor 0 from its
// first open; that descriptor is the caller's too, and is read, not the path.
TEST(PackageDigestFile, DescriptorZeroIsTheCallersToo) {
    orvo_test::TempDir dir("orvo-digest-");
    const auto path = dir.writeFile("abc", "abc");
    const orvo_test::KeptInput input;
    ASSERT_TRUE(input.ok());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 0), 0);
    ::close(fd);
    EXPECT_EQ(upgrade::md5OfFile(dir.path() / "missing", 0), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(::lseek(0, 0, SEEK_CUR), 3) << "the caller's descriptor was the one read";
}

TEST(PackageDigestText, OnlyThirtyTwoHexDigitsAreADigestOrATaskId) {
    struct Case {
        std::string text;
        bool md5;
        bool taskId;
    };
    const Case cases[] = {
        {kDigest, true, true},
        {"0123456789ABCDEF0123456789ABCDEF", true, false},  // a task id is lower case only
        {"fedcba9876543210FEDCBA9876543210", true, false},
        {kDigest.substr(0, 31), false, false},
        {kDigest + "0", false, false},
        {"", false, false},
        {"0123456789abcdef0123456789abcdeg", false, false},
        {"g123456789abcdef0123456789abcdef", false, false},
        {"0123456789abcdef 123456789abcdef", false, false},
        {std::string("0123456789abcdef\0"
                     "123456789abcdef",
                     32),
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upgrade::isMd5Text(c.text), c.md5) << c.text;
        EXPECT_EQ(upgrade::isTaskId(c.text), c.taskId) << c.text;
    }
}

TEST(PackageDigestText, DigestsCompareWithoutRegardToCaseAndOnlyWhenBothAreDigests) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {kDigest, kDigest, true},
        {kDigest, "0123456789ABCDEF0123456789ABCDEF", true},
        {kDigest, "0123456789abcdef0123456789abcdee", false},
        {kDigest, "1123456789abcdef0123456789abcdef", false},
        {kDigest.substr(0, 31), kDigest.substr(0, 31), false},
        {kDigest, kDigest.substr(0, 31), false},
        {kDigest.substr(0, 31), kDigest, false},
        {"", "", false},
        {"0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdeg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(upgrade::sameMd5(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(PackageDigestText, OnlyAPlainDebFileNameIsAPackageName) {
    struct Case {
        std::string name;
        bool package;
    };
    const Case cases[] = {
        {"orvo_9.9.9.deb", true},
        {"Orvo-1.0+git2_amd64.deb", true},
        {"9.deb", true},  // the shortest name
        {".deb", false},
        {"orvo_9.9.9.deb.part", false},
        {"orvo_9.9.9.DEB", false},
        {"_orvo.deb", false},
        {".orvo.deb", false},
        {"-orvo.deb", false},
        {"../orvo.deb", false},
        {"pool/orvo.deb", false},
        {"orvo 9.deb", false},
        {"orvo?.deb", false},
        {"orvo%2f.deb", false},
        {std::string("orvo\0.deb", 9), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(upgrade::isPackageFileName(c.name), c.package) << c.name;
}

}  // namespace
