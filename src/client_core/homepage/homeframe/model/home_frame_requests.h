#pragma once

// The home frame's vocabulary: the requests that pages, windows and deep
// links publish through the home frame model for the home window to carry
// out. Plain records; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client_core/homepage/navigation/home_navigation.h"

namespace client_core::homeframe {

enum class HomeFrameDeviceKind : int32_t { MyDevice = 0, CloudDevice = 1 };

// "MyDevice", "CloudDevice", else "Unknown(<n>)".
std::ostream& operator<<(std::ostream& out, HomeFrameDeviceKind kind);

enum : uint32_t {
    kNavigationDispatchNavigated = 0,
    kNavigationDispatchNotNavigated = 1,
    kNavigationDispatchUntaken = 2,
};

// A tab switch; the subscriber that takes it answers in `result`.
struct HomeFrameNavigationDispatch {
    navigation::HomeNavigationTrigger trigger = navigation::HomeNavigationTrigger::User;
    uint32_t result = kNavigationDispatchUntaken;
    std::optional<navigation::RemoteAssistRouteArgs> remoteAssistArgs;
};

struct HomeFrameFileTransferOpenRequest {
    HomeFrameDeviceKind deviceKind = HomeFrameDeviceKind::MyDevice;
    std::string deviceId;
    std::string source;
    bool forceCleanRoom = false;
};

// A session start (or, with deviceUpgrade, a device upgrade). The details
// and entries are launch context that the home frame only hands on.
struct HomeFrameDeviceControlRequest {
    std::string deviceId;
    std::string source;  // "desktop", "view_mode", "cmd" or an upgrade source
    std::array<std::string, 6> details;
    std::vector<std::array<std::string, 7>> entries;
    bool force = false;
    bool deviceUpgrade = false;
    bool viewModeEntry = false;
};

struct HomeFrameDeviceDisconnectRequest {
    std::string deviceId;
    bool disconnectAll = false;
    bool preserveTerminalWindow = false;
    // The one controller to disconnect when not disconnectAll; empty when
    // the request names none.
    std::string controllerDeviceId;
};

struct HomeFrameWindowAction {
    enum : int32_t { kMinimize = 0, kCloseToTray = 1 };
    int32_t action = kMinimize;
};

}  // namespace client_core::homeframe
