#pragma once

// Switches with which the application starts the foundations.

#include <cstdint>

namespace foundation {

struct ServerStartOptions {
    uint8_t loadPunchModeSetting = 0;
    uint8_t disableNetworkSwitch = 0;
    uint8_t startServiceMonitor = 0;
    uint8_t reserved = 0;
};

}  // namespace foundation
