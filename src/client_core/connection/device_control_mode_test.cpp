#include "client_core/connection/device_control_mode.h"

#include <gtest/gtest.h>

namespace {

using shared::misc::DeviceControlMode;
using shared::misc::controlModeFor;

TEST(DeviceControlModeTest, RemoteAssistanceWinsAndOnlyPlatform51IsItsOwnMode) {
    struct Case {
        bool remoteAssist;
        int32_t platform;
        DeviceControlMode mode;
    } const cases[] = {
        {false, 51, DeviceControlMode::kVivirIdizavi}, {false, 50, DeviceControlMode::kUserDevice},
        {false, 52, DeviceControlMode::kUserDevice},   {false, 0, DeviceControlMode::kUserDevice},
        {true, 51, DeviceControlMode::kRemoteAssist},  {true, 1, DeviceControlMode::kRemoteAssist},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlModeFor(c.remoteAssist, c.platform), c.mode) << c.remoteAssist << " " << c.platform;
    }
    EXPECT_EQ(static_cast<int32_t>(DeviceControlMode::kUserDevice), 1);
    EXPECT_EQ(static_cast<int32_t>(DeviceControlMode::kRemoteAssist), 2);
    EXPECT_EQ(static_cast<int32_t>(DeviceControlMode::kVivirIdizavi), 4);
}

}  // namespace
