#pragma once

// The power states of a cloud device, as the business backend reports them
// in upper-case text.
//
// Threading: any thread; the lookup table is built once per process.

#include <cstdint>
#include <string_view>

namespace client_core::cloud_device {

enum class CloudDeviceState : int32_t {
    Unknown = 0,
    Shutdown = 1,
    Booting = 2,
    Running = 3,
    Stopping = 4,
    Queue = 5,
    QueueReady = 6,
    Deleted = 7,
    Expired = 8,
    Maintain = 9,
    Fault = 10,
};

// Exact, case-sensitive match of the whole text; anything else is Unknown.
CloudDeviceState parseCloudDeviceState(std::string_view text);

}  // namespace client_core::cloud_device
