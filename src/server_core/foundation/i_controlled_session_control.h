#pragma once

// Requests of business modules and the connection context to the controlled
// session. Each does nothing while no controlled session exists.
//
// Threading: main loop.

#include <cstdint>

namespace foundation {

class IControlledSessionControl {
public:
    virtual ~IControlledSessionControl() = default;
    virtual void completeDeviceInitialization() = 0;
    virtual void onConnectionClosed() = 0;
    virtual void onControllerConnected(uint32_t handle) = 0;
    virtual void onControllerDisconnected(uint32_t handle) = 0;
};

}  // namespace foundation
