#include "client_core/util/control_define.h"

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace client_core::util {
namespace {

TEST(ControlDefineTest, MultiScreenVersionsByPlatform) {
    struct Case {
        int platform;
        const char* version;
        bool supported;
    };
    for (const Case& c : {Case{8, "4.0.0.0", true}, Case{8, "3.99.0.0", false}, Case{8, "4.0.0", true},
                          Case{8, "4.0", false}, Case{8, "", false}, Case{1, "255.255.255.255", true},
                          Case{2, "9.0.0", false}, Case{4, "4.31.0", true}, Case{4, "4.30.9", false}}) {
        EXPECT_EQ(multiScreenVersionCheck(c.platform, c.version), c.supported) << c.platform << " " << c.version;
    }
    setReportTestEnvironment(true);
    EXPECT_TRUE(multiScreenVersionCheck(1, "255.255.255.255"));
    EXPECT_FALSE(multiScreenVersionCheck(1, "3.0.0"));
    setReportTestEnvironment(false);
}

TEST(ControlDefineTest, InputVersionsScreenSwitchAndQualityNumberings) {
    // The major number is read up to its tenth digit and no further.
    for (const char* yes : {"255.0.0.0", "4.1.0.0", "4.0", "9", "10.0.0.0", "25", "0000000004"}) {
        EXPECT_TRUE(isMultiScreenInputVersion(yes)) << yes;
    }
    for (const char* no : {"3.9.9.9", "", "a1", "0.4", "00000000004"}) EXPECT_FALSE(isMultiScreenInputVersion(no)) << no;
    EXPECT_TRUE(canSwitchScreen(51, 0, false));
    EXPECT_FALSE(canSwitchScreen(8, -1, true));
    EXPECT_FALSE(canSwitchScreen(8, 1, false));
    EXPECT_TRUE(canSwitchScreen(8, 0, true));
    EXPECT_FALSE(canSwitchScreen(51, -1, false));
    EXPECT_TRUE(isMacPlatform(4));
    EXPECT_FALSE(isMacPlatform(8));
    for (int level = 0; level <= 5; ++level) {
        EXPECT_EQ(fromProtocolVideoQuality(toProtocolVideoQuality(level)), level) << level;
    }
    for (int value : {0, 6, -1}) EXPECT_EQ(toProtocolVideoQuality(value), 2) << value;
    EXPECT_EQ(fromProtocolVideoQuality(0), 0);
    EXPECT_EQ(fromProtocolVideoQuality(7), 0);
    const std::pair<int, int> streamQualities[] = {{-1, 4}, {0, 4}, {1, 1}, {2, 0}, {3, 2}, {4, 3}, {5, 5}, {6, 4}};
    for (const auto& [stream, level] : streamQualities) EXPECT_EQ(fromStreamQuality(stream), level) << stream;
}

TEST(ControlDefineTest, PlatformLogNames) {
    const std::pair<int, const char*> names[] = {
        {0, "Unknown"}, {1, "Windows"},   {2, "Android"},       {3, "iOS"},        {4, "macOS"},
        {5, "TV"},      {8, "Linux"},     {9, "HarmonyOS"},     {51, "VivirIdizavi"},
        {7, "Unknown(7)"}, {-1, "Unknown(-1)"}, {52, "Unknown(52)"}};
    for (const auto& [platform, name] : names) EXPECT_EQ(platformLogName(platform), name) << platform;
}

}  // namespace
}  // namespace client_core::util
