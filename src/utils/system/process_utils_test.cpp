/*
 * Checks thread ids, calendar fields and UUID layout by properties that do not depend on the time
 * zone or the random bytes drawn.
 */
#include "utils/system/process_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <unistd.h>

namespace utils {
namespace {

TEST(ProcessUtils, ThreadIdsAreKernelIds) {
    // On Linux the main thread's kernel id equals the process id.
    EXPECT_EQ(currentThreadId(), static_cast<std::int64_t>(::getpid())) << "the test runs on the main thread";
    std::int64_t other = 0;
    std::thread([&] { other = currentThreadId(); }).join();
    EXPECT_NE(other, currentThreadId());
    EXPECT_GT(other, 0);
}

TEST(ProcessUtils, CalendarConversion) {
    std::tm tm{};
    ASSERT_TRUE(toUtcTm(0, tm));
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour + tm.tm_min + tm.tm_sec, 0);
    // A full year after the epoch, no zone offset can move the local date back before 1970.
    ASSERT_TRUE(toLocalTm(86400 * 365, tm));
    EXPECT_GE(tm.tm_year, 70);
}

TEST(ProcessUtils, UuidsAreVersionFourAndDistinct) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 64; ++i) {
        const std::wstring uuid = generateUuid();
        ASSERT_EQ(uuid.size(), 36u);
        // Index 14 is the first digit of byte 6, after 12 digits and 2 hyphens; index 19 is that
        // of byte 8, after 16 digits and 3 hyphens.
        EXPECT_EQ(uuid[14], L'4');
        EXPECT_NE(std::wstring(L"89ab").find(uuid[19]), std::wstring::npos);
        for (std::size_t at : {8u, 13u, 18u, 23u}) {
            EXPECT_EQ(uuid[at], L'-');
        }
        EXPECT_EQ(uuid.find_first_not_of(L"0123456789abcdef-"), std::wstring::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace utils
