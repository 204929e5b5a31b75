#pragma once

// Routes the GUI client's JSON commands: session commands to the controlled
// session (consumed with a warning while no session is bound), every other
// command to the first business module that lists and takes its number.
//
// Threading: main loop.

#include <cstdint>
#include <string>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/controlled_session_message_handler.h"

namespace foundation {

class IpcMessageDispatcher {
public:
    explicit IpcMessageDispatcher(BusinessModules* modules) : modules_(modules) {}

    void setSessionHandler(ControlledSessionMessageHandler* handler) { handler_ = handler; }
    void clearSessionHandler() { handler_ = nullptr; }

    bool dispatch(int32_t cmd, const std::string& payload);
    void onIpcClientClosed();
    bool handleRecreateRoomRequest();
    bool isRoomCreated();

    static bool isSessionCommand(int32_t cmd);

private:
    BusinessModules* modules_;
    ControlledSessionMessageHandler* handler_ = nullptr;
};

}  // namespace foundation
