#include "utils/string/compression_zlib.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace utils::string {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string sampleText(std::size_t size) {
    std::mt19937 random(11);
    std::string text;
    text.reserve(size);
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "\x01\xff", "0123 "};
    while (text.size() < size) {
        text += words[random() % 6];
    }
    text.resize(size);
    return text;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Runs a Python snippet that reads stdin as bytes and writes stdout as bytes.
std::string python(const std::string& code, const std::string& input) {
    orvo_test::ProcessOptions options;
    options.standardInput = input;
    const auto result = orvo_test::runProcess(
        {"/usr/bin/python3", "-c", "import sys, zlib, gzip\ndata = sys.stdin.buffer.read()\n" + code}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

TEST(Zlib, InteroperatesWithPython) {
    const std::string text = sampleText(100000);
    const std::vector<std::uint8_t> ours = zlibCompress(text);
    ASSERT_THAT(ours, ::testing::Not(IsEmpty()));
    EXPECT_LT(ours.size(), text.size() / 2);
    EXPECT_EQ(python("sys.stdout.buffer.write(zlib.decompress(data))", textOf(ours)), text);
    // Level 6 is zlib's default, so Python produces the same bytes.
    EXPECT_EQ(python("sys.stdout.buffer.write(zlib.compress(data, 6))", text), textOf(ours));

    const std::string theirs = python("sys.stdout.buffer.write(zlib.compress(data, 9))", text);
    EXPECT_EQ(zlibDecompress(bytesOf(theirs)), text);

    const std::string gz = python("sys.stdout.buffer.write(gzip.compress(data))", text);
    EXPECT_EQ(gzipDecompress(gz), text);

    // Compressing nothing gives a real stream that decodes to nothing.
    const auto empty = zlibCompress("");
    EXPECT_FALSE(empty.empty());
    EXPECT_EQ(python("sys.stdout.buffer.write(zlib.decompress(data))", textOf(empty)), "");
    EXPECT_EQ(zlibDecompress(empty), "");
}

TEST(Zlib, GzipCommandOutputAndMembers) {
    const std::string text = sampleText(50000);
    orvo_test::ProcessOptions options;
    options.standardInput = text;
    const auto gz = orvo_test::runProcess({"gzip", "-c", "-n"}, options);
    ASSERT_EQ(gz.exitCode, 0);
    EXPECT_EQ(gzipDecompress(gz.out), text);

    // Only the first member is decoded.
    const std::string second = python("sys.stdout.buffer.write(gzip.compress(b'second'))", "");
    EXPECT_EQ(gzipDecompress(gz.out + second), text);
}

TEST(Zlib, BadInputGivesEmptyResultAndOneLine) {
    const std::string text = sampleText(5000);
    std::vector<std::uint8_t> truncated = zlibCompress(text);
    truncated.pop_back();
    const std::string gz = python("sys.stdout.buffer.write(gzip.compress(data))", text);

    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* line;  // nullptr: no line at all
    };
    const Case cases[] = {
        {"empty zlib", [] { return zlibDecompress({}); }, nullptr},
        {"empty gzip", [] { return gzipDecompress(""); }, nullptr},
        {"truncated zlib", [&] { return zlibDecompress(truncated); },
         ": zlib_decompress result=failed code=-3 input_bytes="},
        {"garbage zlib", [] { return zlibDecompress({1, 2, 3, 4}); }, ": zlib_decompress result=failed code=-3"},
        {"zlib data to gzip", [&] { return gzipDecompress(textOf(zlibCompress(text))); },
         ": gzip_decompress result=failed stage=inflate code=-3"},
        {"cut gzip", [&] { return gzipDecompress(gz.substr(0, gz.size() / 2)); },
         ": gzip_decompress result=failed stage=inflate code=-5 input_bytes="},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(c.run(), "") << c.name;
        const std::string err = capture.finish();
        if (c.line == nullptr) {
            EXPECT_EQ(err, "") << c.name;
        } else {
            EXPECT_THAT(err, HasSubstr(c.line)) << c.name;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << err;
        }
    }
}

TEST(Zlib, GzipTrailerSizesTheOutputButIsNeverTrusted) {
    // The trailer's length field only sizes the first buffer: a stream whose
    // trailer claims too little, too much or nothing at all still decodes
    // whole, and the limit holds whatever the trailer says.
    const std::string text = sampleText(300000);
    const std::string gz = python("sys.stdout.buffer.write(gzip.compress(data))", text);
    auto withSize = [&](std::uint32_t size) {
        std::string changed = gz;
        for (int i = 0; i < 4; ++i) changed[changed.size() - 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        return changed;
    };
    // The length is checked by zlib against the real output, so a wrong one
    // fails the stream after all of it was inflated; the buffer never
    // decides the result.
    orvo_test::StderrCapture capture;
    for (std::uint32_t claimed : {0u, 1u, 299999u, 300001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(gzipDecompress(withSize(claimed)), "") << claimed;
        EXPECT_EQ(gzipDecompress(withSize(claimed), 1000), "") << claimed;
    }
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("gzip_decompress result=failed stage=inflate code=-3"));
    EXPECT_THAT(err, HasSubstr("reason=output_limit limit_bytes=1000"));
    EXPECT_EQ(gzipDecompress(gz), text);
    EXPECT_EQ(gzipDecompress(gz, text.size()), text);

    // Only the first member is decoded, while the trailer at the end is the
    // last member's: a large claim leaves no large buffer behind.
    const std::string small = python("sys.stdout.buffer.write(gzip.compress(b'x'))", "");
    const std::string first = gzipDecompress(small + gz);
    EXPECT_EQ(first, "x");
    EXPECT_LT(first.capacity(), 1024u);

    // Without a limit the first buffer still comes from the input's size.
    const std::string unlimited = gzipDecompress(small, std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(unlimited, "x");
    EXPECT_LT(unlimited.capacity(), 1024u);
}

TEST(Zlib, DecompressionStopsAtTheOutputLimit) {
    // A thousandfold expansion needs nine doublings of the buffer.
    const std::string zeros(1 << 20, '\0');
    const std::vector<std::uint8_t> packed = zlibCompress(zeros);
    ASSERT_LT(packed.size() * 500, zeros.size());
    EXPECT_EQ(zlibDecompress(packed), zeros);
    EXPECT_EQ(zlibDecompress(packed, zeros.size()), zeros);

    const std::string gz = python("sys.stdout.buffer.write(gzip.compress(data))", zeros);
    EXPECT_EQ(gzipDecompress(gz, zeros.size()), zeros);

    orvo_test::StderrCapture capture;
    EXPECT_EQ(zlibDecompress(packed, zeros.size() - 1), "");
    EXPECT_EQ(gzipDecompress(gz, zeros.size() - 1), "");
    EXPECT_EQ(zlibDecompress(zlibCompress("x"), 0), "");
    const std::string err = capture.finish();
    EXPECT_THAT(err, HasSubstr("zlib_decompress result=failed reason=output_limit limit_bytes=1048575"));
    EXPECT_THAT(err, HasSubstr("gzip_decompress result=failed reason=output_limit limit_bytes=1048575"));
    EXPECT_THAT(err, HasSubstr("zlib_decompress result=failed reason=output_limit limit_bytes=0"));
}

}  // namespace
}  // namespace utils::string
