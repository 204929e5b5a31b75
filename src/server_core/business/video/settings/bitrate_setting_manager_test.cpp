#include "server_core/business/video/settings/bitrate_setting_manager.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(BitrateSettingManager, ClampsAndRemembersThatALimitWasSet) {
    BitrateSettingManager manager;
    EXPECT_FALSE(manager.hasLimit());
    const std::pair<std::int32_t, std::int32_t> cases[] = {{900, 500'000'000}, {501, 500'000'000}, {500, 500'000'000}, {-3, 0}, {-1, 0}, {0, 0}, {1, 1'000'000}, {12, 12'000'000}};
    for (const auto& [mbps, bits] : cases) {
        manager.update(mbps);
        EXPECT_TRUE(manager.hasLimit()) << mbps;
        EXPECT_EQ(manager.limitBitsPerSecond(), bits) << mbps;
    }
}

}  // namespace
}  // namespace host
