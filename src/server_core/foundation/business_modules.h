#pragma once

// The ordered list of business modules and the fan-out of everything that
// reaches them. Code-selected dispatch calls, in list order, each module
// that lists the record's code until one handles it; wanting dispatch does
// the same for modules that want the data kind; broadcasts reach every
// module. Exceptions from a hook are not caught.
//
// Threading: the list has no lock. It is filled on the main thread before
// the runtime starts and not changed until it is destroyed after every
// worker has been joined; fan-out from the dispatch thread and the main
// loop only reads it. attach and detach run on the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server_core/foundation/i_business_module.h"

namespace foundation {

class BusinessModules {
public:
    BusinessModules() = default;
    // Destroys the modules in registration order, without deinitialize.
    ~BusinessModules();
    BusinessModules(const BusinessModules&) = delete;
    BusinessModules& operator=(const BusinessModules&) = delete;

    // Appends a module (null is ignored); initialises it at once when the
    // list is attached.
    void add(std::unique_ptr<IBusinessModule> module);
    void attach(BusinessContext* context);
    // Deinitialises in reverse order; does not check whether attached.
    void detach();

    bool empty() const { return modules_.empty(); }
    std::size_t size() const { return modules_.size(); }
    IBusinessModule* at(std::size_t index) const { return modules_.at(index).get(); }

    bool dispatchControllerMessage(const ControllerMessage& message);
    bool dispatchRawControlData(const RawControlMessage& message);
    bool dispatchPushMessage(PushMessage& message);
    bool dispatchIpcMessage(const IpcMessage& message);
    bool dispatchExtraChannelData(const ChannelData& data);
    bool dispatchDataChannelData(const ChannelData& data);
    void dispatchControlledState(SessionPhase phase);

    void onControllerConnectionClosed(int32_t handle);
    void onVideoSessionStateChanged(bool captureModeTwo);
    void onLoginCompleted();
    void onSessionFlagChanged(bool value);
    void onLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId);
    void onControlledActiveChanged(bool active);
    void onLogout();
    void onGuestRebuilt(const std::string& deviceId);
    void onRoomCreated();
    void onRoomStateChanged(uint8_t state);
    void onControlledSessionEnd();
    void onIpcClientDisconnected();
    void onUiReadyChanged(bool ready);
    void onUserLogon(uint32_t value);
    void onUserSessionHook(uint32_t value);

    RouteResponse route(const RouteRequest& request);

private:
    template <typename Hook>
    void broadcast(Hook hook);

    BusinessContext* context_ = nullptr;
    std::vector<std::unique_ptr<IBusinessModule>> modules_;
};

}  // namespace foundation
