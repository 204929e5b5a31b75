#include "utils/string/time_utils.h"

#include <chrono>
#include <cwctype>
#include <regex>

#include <gtest/gtest.h>

namespace utils {
namespace {

TEST(TimeUtils, ClockAndLocalTexts) {
    const std::int64_t first = currentTimeMillis();
    const std::int64_t second = currentTimeMillis();
    EXPECT_LE(first, second);
    const auto reference = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    EXPECT_LE(second, reference);
    EXPECT_GT(first, reference - 60000);

    EXPECT_TRUE(std::regex_match(currentLocalTimeText(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(formatLocalTime("100%% literal"), "100% literal");

    const std::wstring stamp = localTimestampWide();
    ASSERT_EQ(stamp.size(), 17u);
    for (wchar_t c : stamp) {
        EXPECT_TRUE(std::iswdigit(c));
    }
}

}  // namespace
}  // namespace utils
