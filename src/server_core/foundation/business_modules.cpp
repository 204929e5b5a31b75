#include "server_core/foundation/business_modules.h"

#include <algorithm>

namespace foundation {
namespace {

bool lists(std::span<const int32_t> codes, int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

BusinessModules::~BusinessModules() {
    for (auto& module : modules_) module.reset();
}

void BusinessModules::add(std::unique_ptr<IBusinessModule> module) {
    if (!module) return;
    if (context_) module->initialize(*context_);
    modules_.push_back(std::move(module));
}

void BusinessModules::attach(BusinessContext* context) {
    context_ = context;
    for (auto& module : modules_) module->initialize(*context_);
}

void BusinessModules::detach() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) (*it)->deinitialize();
    context_ = nullptr;
}

bool BusinessModules::dispatchControllerMessage(const ControllerMessage& message) {
    for (auto& module : modules_) {
        if (lists(module->controllerMessageTypes(), message.type) && module->onControllerMessage(message)) {
            return true;
        }
    }
    return false;
}

bool BusinessModules::dispatchPushMessage(PushMessage& message) {
    for (auto& module : modules_) {
        if (lists(module->pushMessageTypes(), static_cast<int32_t>(message.typeCode)) &&
            module->onPushMessage(message)) {
            return true;
        }
    }
    return false;
}

bool BusinessModules::dispatchIpcMessage(const IpcMessage& message) {
    for (auto& module : modules_) {
        if (lists(module->ipcMessageTypes(), message.cmd) && module->onIpcMessage(message)) return true;
    }
    return false;
}

bool BusinessModules::dispatchRawControlData(const RawControlMessage& message) {
    for (auto& module : modules_) {
        if (module->wantsRawControlData() && module->onRawControlData(message)) return true;
    }
    return false;
}

bool BusinessModules::dispatchExtraChannelData(const ChannelData& data) {
    for (auto& module : modules_) {
        if (module->wantsExtraChannelData() && module->onExtraChannelData(data)) return true;
    }
    return false;
}

bool BusinessModules::dispatchDataChannelData(const ChannelData& data) {
    for (auto& module : modules_) {
        if (module->wantsDataChannelData() && module->onDataChannelData(data)) return true;
    }
    return false;
}

void BusinessModules::dispatchControlledState(SessionPhase phase) {
    for (auto& module : modules_) {
        if (lists(module->controlledStateTypes(), static_cast<int32_t>(phase))) {
            module->onControlledStateChanged(phase);
        }
    }
}

template <typename Hook>
void BusinessModules::broadcast(Hook hook) {
    for (auto& module : modules_) hook(*module);
}

void BusinessModules::onControllerConnectionClosed(int32_t handle) {
    broadcast([&](IBusinessModule& m) { m.onControllerConnectionClosed(handle); });
}
void BusinessModules::onVideoSessionStateChanged(bool captureModeTwo) {
    broadcast([&](IBusinessModule& m) { m.onVideoSessionStateChanged(captureModeTwo); });
}
void BusinessModules::onLoginCompleted() {
    broadcast([](IBusinessModule& m) { m.onLoginCompleted(); });
}
void BusinessModules::onSessionFlagChanged(bool value) {
    broadcast([&](IBusinessModule& m) { m.onSessionFlagChanged(value); });
}
void BusinessModules::onLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId) {
    broadcast([&](IBusinessModule& m) { m.onLoginStateChanged(loggedIn, userId, deviceId); });
}
void BusinessModules::onControlledActiveChanged(bool active) {
    broadcast([&](IBusinessModule& m) { m.onControlledActiveChanged(active); });
}
void BusinessModules::onLogout() {
    broadcast([](IBusinessModule& m) { m.onLogout(); });
}
void BusinessModules::onGuestRebuilt(const std::string& deviceId) {
    broadcast([&](IBusinessModule& m) { m.onGuestRebuilt(deviceId); });
}
void BusinessModules::onRoomCreated() {
    broadcast([](IBusinessModule& m) { m.onRoomCreated(); });
}
void BusinessModules::onRoomStateChanged(uint8_t state) {
    broadcast([&](IBusinessModule& m) { m.onRoomStateChanged(state); });
}
void BusinessModules::onControlledSessionEnd() {
    broadcast([](IBusinessModule& m) { m.onControlledSessionEnd(); });
}
void BusinessModules::onIpcClientDisconnected() {
    broadcast([](IBusinessModule& m) { m.onIpcClientDisconnected(); });
}
void BusinessModules::onUiReadyChanged(bool ready) {
    broadcast([&](IBusinessModule& m) { m.onUiReadyChanged(ready); });
}
void BusinessModules::onUserLogon(uint32_t value) {
    broadcast([&](IBusinessModule& m) { m.onUserLogon(value); });
}
void BusinessModules::onUserSessionHook(uint32_t value) {
    broadcast([&](IBusinessModule& m) { m.onUserSessionHook(value); });
}

RouteResponse BusinessModules::route(const RouteRequest& request) {
    for (auto& module : modules_) {
        for (const RouteKey& key : module->routeKeys()) {
            if (key.first == request.first && key.second == request.second) return module->onRoute(request);
        }
    }
    return RouteResponse{};
}

}  // namespace foundation
