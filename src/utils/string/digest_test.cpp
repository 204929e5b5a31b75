#include "utils/string/digest.h"

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace utils {
namespace {

constexpr char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
constexpr char kSha256Empty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

TEST(Digest, MemoryDigestsAndShortForms) {
    EXPECT_EQ(string::md5Hex(""), kMd5Empty);
    EXPECT_EQ(string::sha256Hex(""), kSha256Empty);
    EXPECT_EQ(string::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(string::md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(string::md5HexPrefix("", 40), kMd5Empty);
    EXPECT_EQ(string::md5HexPrefix("", 5), "d41d8");
    EXPECT_EQ(string::md5HexPrefix("", 0), "");

    // md5("") = d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e:
    // 0xd4 = 212 -> 212 % 62 = 26 -> 'q'; 0x1d = 29 -> 't'; 0x8c = 140 -> 16 -> 'g'.
    EXPECT_EQ(string::md5Base62("", 3), "qtg");
    EXPECT_EQ(string::md5Base62("", 100).size(), 16u);
    EXPECT_EQ(string::md5Base62("", 15).size(), 15u);
    EXPECT_EQ(string::md5Base62("", 0), "");
    EXPECT_EQ(string::md5Digest("")[0], 0xd4);
}

TEST(Digest, FileDigestsMatchCoreutils) {
    orvo_test::TempDir dir;
    std::mt19937 random(3);
    // Sizes around the 8192-byte piece: empty, one byte, one full piece, a
    // piece and one byte, a piece and a bit.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{8192}, std::size_t{8193}, std::size_t{20000}}) {
        std::string content(size, '\0');
        for (char& c : content) {
            c = static_cast<char>(random());
        }
        const auto path = dir.writeFile("f" + std::to_string(size), content);
        const auto sha = orvo_test::runProcess({"sha256sum", path.string()});
        const auto md5 = orvo_test::runProcess({"md5sum", path.string()});
        ASSERT_EQ(sha.exitCode, 0);
        ASSERT_EQ(md5.exitCode, 0);
        EXPECT_EQ(sha256HexOfFile(path), firstWord(sha.out)) << size;
        EXPECT_EQ(md5HexOfFile(path), firstWord(md5.out)) << size;
        EXPECT_EQ(string::sha256Hex(content), firstWord(sha.out)) << size;
        EXPECT_EQ(md5HexOfFile(path.wstring()), firstWord(md5.out)) << size;
        EXPECT_EQ(sha256HexOfFile(path.wstring()), firstWord(sha.out)) << size;

        std::FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::string out;
        EXPECT_TRUE(md5HexOfFile(stream, out));
        EXPECT_EQ(out, firstWord(md5.out));
        // Already at the end: the digest of nothing.
        EXPECT_TRUE(md5HexOfFile(stream, out));
        EXPECT_EQ(out, kMd5Empty);
        std::fclose(stream);
    }
}

TEST(Digest, FileFailuresGiveFalseAndEmptyOutput) {
    orvo_test::TempDir dir;
    std::string out = "stale";
    EXPECT_FALSE(sha256HexOfFile(dir / "missing", out));
    EXPECT_TRUE(out.empty());
    out = "stale";
    EXPECT_FALSE(md5HexOfFile(static_cast<std::FILE*>(nullptr), out));
    EXPECT_TRUE(out.empty());
    // A stream whose reads fail (a folder opened as a file) has no digest.
    std::FILE* folder = std::fopen(dir.path().c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    out = "stale";
    EXPECT_FALSE(md5HexOfFile(folder, out));
    EXPECT_TRUE(out.empty());
    std::fclose(folder);
    // A wide path holding a surrogate is refused instead of throwing.
    EXPECT_FALSE(md5HexOfFile(std::wstring(1, static_cast<wchar_t>(0xD800)), out));
    EXPECT_EQ(sha256HexOfFile(std::wstring(1, static_cast<wchar_t>(0x110000))), "");
}

}  // namespace
}  // namespace utils
