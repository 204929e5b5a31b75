#include "utils/string/time_utils.h"

#include <chrono>
#include <cwctype>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"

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

    EXPECT_EQ(formatLocalTime("100%% literal"), "100% literal");
}

// The C library's own rendering of the local time, for any second in
// [before, after]: a text of one of them is the right one.
std::vector<std::string> strftimeBetween(std::time_t before, std::time_t after, const char* format) {
    std::vector<std::string> texts;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        char text[64];
        texts.emplace_back(text, std::strftime(text, sizeof text, format, &local));
    }
    return texts;
}

TEST(TimeUtils, LocalTextsAgreeWithStrftime) {
    // A zone with a half-hour offset, so that a UTC reading shows; swapped
    // fields show on every date whose day differs from its month.
    // The zone is read again once the earlier one is back, for later tests.
    struct ZoneRestore {
        ~ZoneRestore() { ::tzset(); }
    } zoneRestore;
    const orvo_test::ScopedEnvironment zone("TZ", "Asia/Kolkata");
    ::tzset();
    // The system clock, as the texts read it: time() may read a coarser
    // clock that still shows the second before.
    const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t before = now();
    const std::string text = currentLocalTimeText();
    const std::string wide = [] {
        const std::wstring stamp = localTimestampWide();
        return std::string(stamp.begin(), stamp.end());
    }();
    const std::time_t after = now();

    EXPECT_THAT(strftimeBetween(before, after, "%Y-%m-%d %H:%M:%S"), ::testing::Contains(text));
    ASSERT_EQ(wide.size(), 17u);
    EXPECT_THAT(strftimeBetween(before, after, "%Y%m%d%H%M%S"), ::testing::Contains(wide.substr(0, 14)));
    EXPECT_TRUE(std::regex_match(wide.substr(14), std::regex(R"(\d{3})"))) << wide;
}

// The last three digits are the milliseconds of the clock, read between two
// readings of the same second.
TEST(TimeUtils, TimestampMillisecondsFollowTheClock) {
    // A reading counts when it starts 100 ms or more into a second and ends
    // within that second; readings go on for up to three seconds, so the
    // first tenth of a second never leaves the test without one.
    const std::int64_t giveUp = currentTimeMillis() + 3000;
    while (currentTimeMillis() < giveUp) {
        const std::int64_t before = currentTimeMillis();
        const std::wstring stamp = localTimestampWide();
        const std::int64_t after = currentTimeMillis();
        if (before / 1000 != after / 1000 || before % 1000 < 100) continue;
        ASSERT_EQ(stamp.size(), 17u);
        const std::int64_t millis = std::stoll(std::string(stamp.begin() + 14, stamp.end()));
        EXPECT_GE(millis, before % 1000);
        EXPECT_LE(millis, after % 1000);
        return;
    }
    GTEST_SKIP() << "no reading within one second in three seconds";
}

}  // namespace
}  // namespace utils
