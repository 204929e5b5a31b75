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
}

}  // namespace
}  // namespace utils::string
