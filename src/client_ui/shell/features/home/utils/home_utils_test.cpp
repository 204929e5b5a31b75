#include "client_ui/shell/features/home/utils/home_utils.h"

#include <gtest/gtest.h>

namespace {

using namespace client_ui::home;

TEST(HomeUtils, PlatformIconsExistOnlyForTheirSizes) {
    struct Case {
        int platform;
        bool online;
        int size;
        const char* icon;
    };
    const Case cases[] = {
        {8, true, 40, "device/devicelist/linux_online_40"},
        {2, true, 40, "device/devicelist/an_phone_online_40"},
        {3, false, 32, "device/devicelist/ios_phone_offline_32"},
        {5, false, 40, "device/devicelist/an_tv_offline_40"},
        {8, false, 20, "device/devicelist/linux_offline_20"},
        {6, true, 32, ""},
        {7, true, 32, ""},
        {1, false, 20, "device/devicelist/win_offline_20"},
        {4, true, 32, "device/devicelist/ios_mac_online_32"},
        {5, true, 32, "device/devicelist/an_tv_online_32"},
        {5, true, 20, ""},
        {9, true, 32, "device/devicelist/hmos_online_32"},
        {9, false, 32, ""},
        {9, true, 40, ""},
        {1, false, 24, ""},
        {0, true, 32, ""},
        {51, true, 32, ""},
        {-1, true, 32, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devicePlatformIconPath(c.platform, c.online, c.size), QString::fromLatin1(c.icon))
            << c.platform << " " << c.online << " " << c.size;
    }
}

TEST(HomeUtils, TextsOfTimesCodesAndNames) {
    EXPECT_EQ(formatElapsedTime(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(formatElapsedTime(3599), QStringLiteral("00:59:59"));
    EXPECT_EQ(formatElapsedTime(90061), QStringLiteral("25:01:01"));
    EXPECT_EQ(formatElapsedTime(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(formatElapsedTime(UINT64_MAX), QStringLiteral("5124095576030431:00:15")) << "no overflow";

    EXPECT_EQ(groupDigitsByThree(QString()), QString());
    EXPECT_EQ(groupDigitsByThree(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(groupDigitsByThree(QStringLiteral("1234")), QStringLiteral("123 4"));
    EXPECT_EQ(groupDigitsByThree(QStringLiteral("123456789")), QStringLiteral("123 456 789"));

    EXPECT_TRUE(naturalLessThan(QStringLiteral("device2"), QStringLiteral("Device10")));
    EXPECT_FALSE(naturalLessThan(QStringLiteral("abc"), QStringLiteral("ABC")));
    EXPECT_FALSE(naturalLessThan(QStringLiteral("ABC"), QStringLiteral("abc")));
}

}  // namespace
