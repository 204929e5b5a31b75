#include "utils/string/encoding.h"

#include <random>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace utils::string {
namespace {

TEST(Base64, EncodesWithOptionalLineBreaks) {
    EXPECT_EQ(base64Encode("abc", true), "YWJj");
    EXPECT_EQ(base64Encode("a", false), "YQ==");
    EXPECT_EQ(base64Encode("ab", false), "YWI=");
    EXPECT_EQ(base64Encode("", false), "");

    const std::string line = base64Encode(std::string(57, 'x'), false);
    EXPECT_EQ(line.size(), 76u);
    EXPECT_EQ(line.find('\r'), std::string::npos);

    const std::string broken = base64Encode(std::string(58, 'x'), false);
    ASSERT_EQ(broken.size(), 76u + 2 + 4);
    EXPECT_EQ(broken.substr(76, 2), "\r\n");
    EXPECT_EQ(broken.substr(78), "eA==");

    EXPECT_EQ(base64Encode(std::string(1000, 'z'), true).find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, MatchesCoreutilsBothWays) {
    std::mt19937 random(7);
    std::string bytes(1000, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    orvo_test::ProcessOptions options;
    options.standardInput = bytes;
    const auto encoded = orvo_test::runProcess({"base64", "-w", "0"}, options);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_EQ(base64Encode(bytes, true), encoded.out);

    // Our line-broken form decodes with coreutils once CR is dropped (it
    // accepts LF only), and ours decodes its 76-column output.
    std::string ours = base64Encode(bytes, false);
    std::string lfOnly;
    for (char c : ours) {
        if (c != '\r') {
            lfOnly.push_back(c);
        }
    }
    options.standardInput = lfOnly;
    const auto decoded = orvo_test::runProcess({"base64", "-d"}, options);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, bytes);

    options.standardInput = bytes;
    const auto wrapped = orvo_test::runProcess({"base64"}, options);
    EXPECT_EQ(base64Decode(wrapped.out), bytes);
}

TEST(Base64, DecodeRefusesInvalidInputWithoutPartialOutput) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"YW Jj\r\n", true, "abc"},
        {"YQ==", true, "a"},
        {"YR==", true, "a"},  // spare bits are ignored
        {"YWI=", true, "ab"},
        {" \t\r\n", true, ""},
        {"", true, ""},
        {"YWJ", false, ""},
        {"YW", false, ""},
        {"Y", false, ""},
        {"YWJjY", false, ""},
        {"YWJjYQ", false, ""},
        {"YQ=A", false, ""},
        {"Y===", false, ""},
        {"Y=A=", false, ""},  // two pads, apart
        {"====", false, ""},
        {"YQ==YWJj", false, ""},
        {"YW-j", false, ""},
        {"YW_j", false, ""},
        {"YWJ_", false, ""},  // the last character is checked too
        {"YWJj\v", false, ""},
        {std::string("YW\0j", 4), false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(base64Decode(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(TextFilters, PrintableAndControlFree) {
    EXPECT_EQ(makePrintable("  a\tb  "), "a?b");
    EXPECT_EQ(makePrintable("   "), "");
    EXPECT_EQ(removeControlCharacters(" a\x1f b~ "), " a b~ ");
    EXPECT_EQ(makePrintable("\xc3\xa9"), "??");
    EXPECT_EQ(removeControlCharacters(std::string("a\tb\nc\rd\0e\x1b" "f\x7fg\xc3\xa9", 15)),
              "a\tb\nc\rdefg\xc3\xa9");
}

}  // namespace
}  // namespace utils::string
