#include "server_core/foundation/session/controlled_session_services.h"

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "shared/business/business_state/business_data.h"
#include "utils/log/log.h"

namespace foundation {

void ControlledSessionServices::notifyRoomStateChanged(bool available) {
    modules_->onRoomStateChanged(available ? 1 : 0);
}

void ControlledSessionServices::notifySessionEnd(bool ended) {
    if (ended) modules_->onControlledSessionEnd();
}

void ControlledSessionServices::notifyRoomCreated(bool tellGui) {
    if (tellGui) {
        ORVO_LOG_INFO("Server.Session") << "Delay send room has created";
        if (ipc_) ipc_->notifyRoomCreated();
    }
    modules_->onRoomCreated();
}

void ControlledSessionServices::notifyLoginCompleted() { modules_->onLoginCompleted(); }

void ControlledSessionServices::notifyControlledActiveChanged(bool active) {
    modules_->onControlledActiveChanged(active);
}

void ControlledSessionServices::notifySessionFlagChanged(bool value) { modules_->onSessionFlagChanged(value); }

void ControlledSessionServices::notifyLogout() { modules_->onLogout(); }

void ControlledSessionServices::notifyLoginStateChanged(bool loggedIn, const std::string& userId,
                                                        const std::string& deviceId) {
    modules_->onLoginStateChanged(loggedIn, userId, deviceId);
}

void ControlledSessionServices::notifyGuestRebuilt() { modules_->onGuestRebuilt(data_->getDeviceId(false)); }

void ControlledSessionServices::notifyControllerConnectionClosed(uint32_t handle) {
    modules_->onControllerConnectionClosed(static_cast<int32_t>(handle));
}

void ControlledSessionServices::notifyControlledConnected() {
    if (ipc_) ipc_->notifyControlledConnected();
}

void ControlledSessionServices::notifyControlledDisconnected() {
    if (ipc_) ipc_->notifyControlledDisconnected();
}

void ControlledSessionServices::respondLogout() {
    if (ipc_) ipc_->respondLogout();
}

void ControlledSessionServices::notifySignalServerState(bool state, int32_t errorCode) {
    if (ipc_) ipc_->notifySignalServerState(state, errorCode);
}

void ControlledSessionServices::notifyDeviceInitialized(bool initialized, const std::string& clientId,
                                                        const std::string& deviceId) {
    if (ipc_) ipc_->notifyDeviceInitialized(initialized, clientId, deviceId);
}

void ControlledSessionServices::respondLogin(const shared::misc::user_login::UserLoginInfo& info) {
    if (ipc_) ipc_->respondLogin(info);
}

void ControlledSessionServices::notifyRelogin() {
    if (ipc_) ipc_->notifyRelogin();
}

bool ControlledSessionServices::hasIpcClient() const { return ipc_ && ipc_->hasClient(); }

}  // namespace foundation
