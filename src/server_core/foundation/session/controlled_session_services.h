#pragma once

// The controlled session's outward path: forwards session events to the
// business modules' fan-out and to the GUI client's IPC server. Without an
// IPC server (tests, no GUI) the GUI side is skipped.
//
// Threading: called on the main loop; owns nothing.

#include <cstdint>
#include <string>

namespace host {
class IpcSvrWrapper;
}
namespace shared::business_state {
class BusinessData;
}
namespace shared::misc::user_login {
struct UserLoginInfo;
}

namespace foundation {

class BusinessModules;

class ControlledSessionServices {
public:
    ControlledSessionServices(BusinessModules* modules, shared::business_state::BusinessData* data,
                              host::IpcSvrWrapper* ipc)
        : modules_(modules), data_(data), ipc_(ipc) {}

    // Modules.
    void notifyRoomStateChanged(bool available);
    void notifySessionEnd(bool ended);
    // The GUI hears the delayed room-created notice only when it asked before.
    void notifyRoomCreated(bool tellGui);
    void notifyLoginCompleted();
    void notifyControlledActiveChanged(bool active);
    void notifySessionFlagChanged(bool value);
    void notifyLogout();
    void notifyLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId);
    void notifyGuestRebuilt();
    void notifyControllerConnectionClosed(uint32_t handle);

    // GUI client.
    void notifyControlledConnected();
    void notifyControlledDisconnected();
    void respondLogout();
    void notifySignalServerState(bool state, int32_t errorCode);
    void notifySignalServerConnected() { notifySignalServerState(true, 0); }
    void notifyRoomUnavailable() { notifySignalServerState(false, -100); }
    void notifyNoAccount() { notifySignalServerState(false, -102); }
    void notifyDeviceInitialized(bool initialized, const std::string& clientId, const std::string& deviceId);
    void respondLogin(const shared::misc::user_login::UserLoginInfo& info);
    void notifyRelogin();
    bool hasIpcClient() const;

private:
    BusinessModules* modules_;
    shared::business_state::BusinessData* data_;
    host::IpcSvrWrapper* ipc_;
};

}  // namespace foundation
