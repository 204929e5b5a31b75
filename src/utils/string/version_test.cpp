#include "utils/string/version.h"

#include <gtest/gtest.h>

namespace utils::string {
namespace {

TEST(Version, Validation) {
    struct Case {
        const char* text;
        bool fourOnly;
        bool withThree;
    };
    const Case cases[] = {
        {"1.2.3.4", true, true},
        {"1.2.3", false, true},
        {"01.02.03", false, true},
        {"1.2.3.4294967295", true, true},
        {"1.2.3.4294967296", false, false},
        {"1.2.3.9999999999", false, false},
        {"1.2", false, false},
        {"1.2.3.4.5", false, false},
        {"1..2.3", false, false},
        {".1.2.3", false, false},
        {"1.2.3.", false, false},
        {"1.2.3a", false, false},
        {" 1.2.3", false, false},
        {"+1.2.3", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVersionString(c.text, false), c.fourOnly) << c.text;
        EXPECT_EQ(isVersionString(c.text, true), c.withThree) << c.text;
        const std::string narrow = c.text;
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(isVersionString(wide, true), c.withThree) << c.text;
    }
    // A wide character whose low byte is a digit is not a digit.
    EXPECT_FALSE(isVersionString(std::wstring(L"1.2.3.") + wchar_t(0x100 + '4'), false));

    VersionNumber out{9, 9, 9, 9};
    EXPECT_FALSE(parseVersion("1.2", out, true));
    EXPECT_EQ(out.major, 9u);
    ASSERT_TRUE(parseVersion("1.2.3", out, true));
    EXPECT_EQ(compareVersion(out, VersionNumber{1, 2, 3, 0}), 0);
}

std::wstring wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Each comparison on less, equal, greater and invalid pairs, narrow and wide.
TEST(Version, ComparisonTable) {
    struct Case {
        const char* a;
        const char* b;
        bool less, lessOrEqual, greaterOrEqual;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.5", true, true, false},
        {"1.2.3.4", "1.2.3.4", false, true, true},
        {"1.2.3.5", "1.2.3.4", false, false, true},
        {"1.2.3", "1.2.3.0", false, true, true},
        {"1.2.3.4", "bad", false, false, false},
        {"bad", "1.2.3.4", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(versionLess(c.a, c.b, true), c.less);
        EXPECT_EQ(versionLessOrEqual(c.a, c.b, true), c.lessOrEqual);
        EXPECT_EQ(versionGreaterOrEqual(c.a, c.b, true), c.greaterOrEqual);
        EXPECT_EQ(versionLess(wide(c.a), wide(c.b), true), c.less);
        EXPECT_EQ(versionLessOrEqual(wide(c.a), wide(c.b), true), c.lessOrEqual);
        EXPECT_EQ(versionGreaterOrEqual(wide(c.a), wide(c.b), true), c.greaterOrEqual);
    }
    // Three parts are refused on each side unless allowed.
    EXPECT_FALSE(versionLessOrEqual("1.2.3", "1.2.3.1", false));
    EXPECT_FALSE(versionLessOrEqual(L"1.2.3.0", L"1.2.4", false));
    EXPECT_TRUE(versionLessOrEqual(L"1.2.3.0", L"1.2.4", true));
}

// Every part decides when the parts before it are equal, and only then.
TEST(Version, EachPartDecides) {
    for (int part = 0; part < 4; ++part) {
        SCOPED_TRACE(part);
        std::uint32_t low[4] = {5, 5, 5, 5};
        std::uint32_t high[4] = {5, 5, 5, 5};
        high[part] = 6;
        for (int later = part + 1; later < 4; ++later) low[later] = 9;  // later parts do not count
        const VersionNumber a{low[0], low[1], low[2], low[3]};
        const VersionNumber b{high[0], high[1], high[2], high[3]};
        EXPECT_EQ(compareVersion(a, b), -1);
        EXPECT_EQ(compareVersion(b, a), 1);
        EXPECT_EQ(compareVersion(a, a), 0);
    }
    VersionNumber out;
    ASSERT_TRUE(parseVersion(L"11.22.33.44", out, false));
    EXPECT_EQ(compareVersion(out, VersionNumber{11, 22, 33, 44}), 0);
    EXPECT_FALSE(parseVersion(L"11.22.33", out, false));
}

TEST(Version, Comparison) {
    EXPECT_TRUE(versionLess("1.9.0.0", "1.10.0.0", true));
    EXPECT_FALSE(versionLess("1.2.3", "1.2.3.0", true));
    EXPECT_TRUE(versionLessOrEqual("1.2.3", "1.2.3.0", true));
    EXPECT_FALSE(versionGreaterOrEqual("2.0.0.0", "10.0.0.0", true));
    EXPECT_TRUE(versionGreaterOrEqual(L"10.0.0.0", L"2.0.0.0", true));
    // Invalid on either side: every comparison is false.
    for (const char* bad : {"3.0", ""}) {
        EXPECT_FALSE(versionLess(bad, "1.0.0", true)) << bad;
        EXPECT_FALSE(versionLessOrEqual(bad, "1.0.0", true)) << bad;
        EXPECT_FALSE(versionGreaterOrEqual(bad, "1.0.0", true)) << bad;
        EXPECT_FALSE(versionGreaterOrEqual("1.0.0", bad, true)) << bad;
    }
    EXPECT_FALSE(versionLess("1.2.3", "1.2.4", false));  // three parts not allowed
    EXPECT_EQ(compareVersion({0, 0, 0, 4294967295u}, {0, 0, 1, 0}), -1);
    EXPECT_EQ(compareVersion({2, 0, 0, 0}, {1, 9, 9, 9}), 1);

    EXPECT_EQ(toThreePartVersion("1.20.0.3456"), "1.20.0");
    EXPECT_EQ(toThreePartVersion("04.5.6"), "04.5.6");
    EXPECT_EQ(toThreePartVersion("1.2"), "");
    EXPECT_EQ(toThreePartVersion(L"7.8.9.10"), L"7.8.9");
    EXPECT_EQ(toThreePartVersion(L"7.8.9"), L"7.8.9");
    EXPECT_EQ(toThreePartVersion(L"7.8"), L"");
}

}  // namespace
}  // namespace utils::string
