#pragma once

// How the device of a connection is controlled; fixed when the
// connection's model is made and kept for its whole life.

#include <cstdint>

namespace shared::misc {

enum class DeviceControlMode : int32_t {
    kUserDevice = 1,    // a device of the user's device list
    kRemoteAssist = 2,  // a remote-assistance connection
    kVivirIdizavi = 4,  // a device of the user's list on platform 51
};

// The mode of a connection the model context makes for a device of the
// user's list (remoteAssist false) or a remote-assistance partner.
inline DeviceControlMode controlModeFor(bool remoteAssist, int32_t platform) {
    constexpr int32_t kPlatformVivirIdizavi = 51;
    if (remoteAssist) return DeviceControlMode::kRemoteAssist;
    return platform == kPlatformVivirIdizavi ? DeviceControlMode::kVivirIdizavi : DeviceControlMode::kUserDevice;
}

}  // namespace shared::misc
