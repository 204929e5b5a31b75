#pragma once

// A feature of orvo_server acting for a controller or the GUI client. A
// module declares the codes it wants (session phases, envelope kinds, push
// type codes, IPC command numbers) and receives only messages with those
// codes; broadcast hooks reach every module. Every hook but initialize and
// deinitialize has an empty default.
//
// Threading: initialize, deinitialize, the broadcast hooks and most message
// hooks run on the main loop. onControllerMessage (for the kinds delivered
// directly) and onRawControlData run on the dispatch thread, so a module may
// see calls from both threads at once and guards its own state.
// deinitialize must be safe to call twice.

#include <cstdint>
#include <span>
#include <string>

#include "server_core/foundation/business_context.h"
#include "server_core/foundation/module_messages.h"
#include "server_core/foundation/session_phase.h"

namespace foundation {

class IBusinessModule {
public:
    virtual ~IBusinessModule() = default;

    virtual void initialize(BusinessContext& context) = 0;
    virtual void deinitialize() = 0;

    // The returned spans point into arrays the module owns for its lifetime.
    virtual std::span<const int32_t> controlledStateTypes() const { return {}; }
    virtual void onControlledStateChanged(SessionPhase) {}

    virtual std::span<const int32_t> controllerMessageTypes() const { return {}; }
    virtual bool onControllerMessage(const ControllerMessage&) { return false; }

    virtual bool wantsRawControlData() const { return false; }
    virtual bool onRawControlData(const RawControlMessage&) { return false; }

    virtual std::span<const int32_t> pushMessageTypes() const { return {}; }
    virtual bool onPushMessage(PushMessage&) { return false; }

    virtual std::span<const int32_t> ipcMessageTypes() const { return {}; }
    virtual bool onIpcMessage(const IpcMessage&) { return false; }

    virtual bool wantsExtraChannelData() const { return false; }
    virtual bool onExtraChannelData(const ChannelData&) { return false; }

    virtual bool wantsDataChannelData() const { return false; }
    virtual bool onDataChannelData(const ChannelData&) { return false; }

    virtual void onControllerConnectionClosed(int32_t /*handle*/) {}
    virtual void onVideoSessionStateChanged(bool /*captureModeTwo*/) {}
    virtual void onLoginCompleted() {}
    virtual void onSessionFlagChanged(bool) {}
    virtual void onLoginStateChanged(bool /*loggedIn*/, const std::string& /*userId*/,
                                     const std::string& /*deviceId*/) {}
    virtual void onControlledActiveChanged(bool) {}
    virtual void onLogout() {}
    virtual void onGuestRebuilt(const std::string& /*deviceId*/) {}
    virtual void onRoomCreated() {}
    virtual void onRoomStateChanged(uint8_t) {}
    virtual void onControlledSessionEnd() {}
    virtual void onIpcClientDisconnected() {}
    virtual void onUiReadyChanged(bool) {}
    virtual void onUserLogon(uint32_t) {}
    virtual void onUserSessionHook(uint32_t) {}

    virtual std::span<const RouteKey> routeKeys() const { return {}; }
    virtual RouteResponse onRoute(const RouteRequest&) { return {}; }
};

}  // namespace foundation
