#include "server_core/business/remote_assist/verification_code.h"

#include <gtest/gtest.h>

#include <set>

#include "server_core/business/remote_assist/decimal_prefix.h"
#include "server_core/business/remote_assist/entropy_config.h"

namespace host {
namespace {

bool isLetter(char c) { return kCodeLetters.find(c) != std::string_view::npos; }
bool isDigit(char c) { return kCodeDigits.find(c) != std::string_view::npos; }

TEST(VerificationCodeTest, CodesUseTheAlphabetWithALetterAndADigit) {
    EXPECT_EQ(generateVerificationCode(2), "");
    std::set<std::string> seen;
    std::set<char> used;
    for (std::size_t length : {3u, 8u}) {
        for (int i = 0; i < 300; ++i) {
            const std::string code = generateVerificationCode(length);
            ASSERT_EQ(code.size(), length);
            EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return isLetter(c) || isDigit(c); }))
                << code;
            EXPECT_TRUE(std::any_of(code.begin(), code.end(), isLetter)) << code;
            EXPECT_TRUE(std::any_of(code.begin(), code.end(), isDigit)) << code;
            seen.insert(code);
            used.insert(code.begin(), code.end());
        }
    }
    EXPECT_GT(seen.size(), 590u);
    // Every letter and digit is drawn, the last of each alphabet too.
    EXPECT_EQ(used.size(), kCodeLetters.size() + kCodeDigits.size());
    EXPECT_EQ(kCodeLetters.size() + kCodeDigits.size(), 33u);
}

TEST(VerificationCodeTest, WithoutSecureRandomNoCodeIsMade) {
    int deviceCalls = 0;
    const auto failingSecure = [](void*, std::size_t) { return false; };
    const auto device = [&](std::size_t count) -> std::optional<std::vector<uint32_t>> {
        ++deviceCalls;
        return std::vector<uint32_t>(count, 7);
    };
    EXPECT_EQ(generateVerificationCode(8, {failingSecure, device}).size(), 8u) << "the random device stands in";
    EXPECT_EQ(deviceCalls, 1);
    const auto noDevice = [](std::size_t) -> std::optional<std::vector<uint32_t>> { return std::nullopt; };
    EXPECT_EQ(generateVerificationCode(8, {failingSecure, noDevice}), "") << "never a clock-seeded code";
    EXPECT_EQ(generateVerificationCode(8, {nullptr, nullptr}), "");

    // A device that hands back a seed of the wrong size is no seed.
    for (const int extra : {-1, 1}) {
        const auto shortOrLong = [extra](std::size_t count) -> std::optional<std::vector<uint32_t>> {
            return std::vector<uint32_t>(count + extra, 7);
        };
        EXPECT_EQ(generateVerificationCode(8, {failingSecure, shortOrLong}), "") << extra;
    }
    // With a working secure source the device is never asked.
    deviceCalls = 0;
    const auto secure = [](void* buffer, std::size_t count) {
        std::fill_n(static_cast<unsigned char*>(buffer), count, 1);
        return true;
    };
    EXPECT_EQ(generateVerificationCode(3, {secure, device}).size(), 3u);
    EXPECT_EQ(deviceCalls, 0);

    // The installed fallback is the machine's random device: a full seed.
    const CodeRandomSources installed = defaultCodeRandomSources();
    const std::optional<std::vector<uint32_t>> words = installed.device(624);
    ASSERT_TRUE(words.has_value()) << "the random device reports no entropy";
    EXPECT_EQ(words->size(), 624u);
    EXPECT_EQ(generateVerificationCode(8, {failingSecure, installed.device}).size(), 8u);
}

TEST(StoredNumberTest, DecimalPrefix) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"3", 3},
        {"3abc", 3},
        {"  -12x", -12},
        {"+7", 7},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {" + 1", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483648LL},
        {"-2147483649", std::nullopt},
        {"\t\n 5", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readDecimalPrefix(c.text, INT32_MIN, INT32_MAX), c.value) << c.text;
    }
    EXPECT_EQ(readDecimalPrefix("2200000000", INT64_MIN, INT64_MAX), 2200000000LL);
    EXPECT_EQ(readDecimalPrefix("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(readDecimalPrefix("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
    EXPECT_EQ(readDecimalPrefix("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
    EXPECT_EQ(readDecimalPrefix("99999999999999999999", INT64_MIN, INT64_MAX), std::nullopt);
    EXPECT_EQ(readDecimalPrefix("-9223372036854775809", INT64_MIN, INT64_MAX), std::nullopt);
    // Both ends of a narrow range.
    const std::pair<const char*, std::optional<int64_t>> narrow[] = {
        {"1", 1}, {"6", 6}, {"0", std::nullopt}, {"7", std::nullopt}};
    for (const auto& [text, value] : narrow) EXPECT_EQ(readDecimalPrefix(text, 1, 6), value) << text;
}

TEST(EntropyConfigTest, VersionAndCandidateLists) {
    EXPECT_EQ(parseVersionConfig(R"({"current_version":"v3"})"), "v3");
    EXPECT_EQ(parseVersionConfig(R"({"current_version":4})"), "4");
    for (const char* bad : {"", "[]", "{}", R"({"current_version":""})", R"({"current_version":null})"}) {
        EXPECT_EQ(parseVersionConfig(bad), std::nullopt) << bad;
    }

    struct Case {
        const char* json;
        bool complete;
        EntropyCandidates pairs;
    } cases[] = {
        {R"({"entropies":[{"b":"2","a":"1"},{},{"c":3}]})", true, {{"a", "1"}, {"c", "3"}}},
        {R"({"entropies":[{"a":"1"},5,{"c":"3"}]})", false, {{"a", "1"}}},
        {R"({"entropies":[{"a":{"x":1}}]})", false, {}},
        {R"({"entropies":{}})", false, {}},
        {R"({"other":[]})", false, {}},
        {"not json", false, {}},
    };
    for (const Case& c : cases) {
        EntropyCandidates out{{"stale", "stale"}};
        EXPECT_EQ(parseEntropies(c.json, out), c.complete) << c.json;
        EXPECT_EQ(out, c.pairs) << c.json;
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(randomIndex(0), 0u);
        EXPECT_EQ(randomIndex(1), 0u) << "two candidates: always the first";
        EXPECT_LE(randomIndex(4), 4u);
    }
    // From three candidates on, every index up to the largest comes up.
    for (const std::size_t largest : {std::size_t{2}, std::size_t{4}}) {
        bool reached = false;
        for (int i = 0; i < 2000 && !reached; ++i) reached = randomIndex(largest) == largest;
        EXPECT_TRUE(reached) << largest;
    }
}

}  // namespace
}  // namespace host
