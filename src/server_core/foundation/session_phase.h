#pragma once

// The controlled machine's layered standing, as the controlled state records
// it and the business modules receive it.

#include <cstdint>

namespace foundation {

enum class SessionPhase : int32_t {
    None = 0,
    LoggedIn = 1,
    DeviceInitialized = 2,
    RoomCreated = 3,
    Controlled = 4,
};

// Room state of the controlled session.
enum class RoomState : uint8_t {
    Idle = 0,
    Creating = 1,
    Created = 2,
    Failed = 3,
};

}  // namespace foundation
