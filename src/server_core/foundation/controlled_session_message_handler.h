#pragma once

// The controlled session as the message dispatchers and the IPC server see
// it: the GUI's session commands and the session-level events.
//
// Threading: main loop.

#include <cstddef>
#include <cstdint>
#include <string>

namespace foundation {

class ControlledSessionMessageHandler {
public:
    virtual ~ControlledSessionMessageHandler() = default;
    // True when the session took the command.
    virtual bool handleIpcSessionMessage(int32_t cmd, std::size_t length, const char* payload) = 0;
    virtual void onIpcClientClosed() = 0;
    virtual bool handleRecreateRoomRequest() = 0;
    virtual bool isRoomCreated() = 0;
    virtual void onDeviceUnbind(const std::string& deviceId) = 0;
};

}  // namespace foundation
