#pragma once

// The actions on one of the user's devices and the records they publish.
// Plain values.

#include <cstdint>
#include <string>
#include <vector>

namespace shared::business_api {
struct CommonResponse;
}

namespace client_core::my_device {

enum class MyDeviceRequestKind : int32_t {
    Rename = 1,
    Remove = 2,
    Restart = 3,
    Shutdown = 4,
    SaveToolOrder = 5,
    LaunchApp = 6,
};

// The backend's application action that starts an application.
inline constexpr int32_t kAppActionLaunch = 1;

// One application the backend lists for a device.
struct MyDeviceApp {
    std::string dappId;
    std::string appId;
    std::string name;
    std::string iconUrl;
    std::string targetPath;
    uint32_t appStatus = 0;

    bool operator==(const MyDeviceApp&) const = default;
};

struct MyDeviceAppsEvent {
    std::string deviceId;
    bool success = false;
    std::vector<MyDeviceApp> apps;  // in the backend's order
};

struct MyDeviceRenameDeviceRequest {
    std::string deviceId;
    std::wstring name;
};

struct MyDeviceRequestFinishedEvent {
    MyDeviceRequestKind kind = MyDeviceRequestKind::Rename;
    std::string deviceId;
    bool success = false;
    int32_t failureKind = 0;  // 0 success, 1 code 2141, 2 any other failure
    int32_t code = 0;         // business code, else the HTTP status when not 200
    std::wstring message;
};

MyDeviceRequestFinishedEvent makeRequestFinishedEvent(MyDeviceRequestKind kind, const std::string& deviceId,
                                                      const shared::business_api::CommonResponse& reply);

}  // namespace client_core::my_device

namespace client_core::device_detail {

struct DeviceDetailCleanRoomRequest {
    std::string deviceId;
    int32_t trigger = 0;  // handed back; 1 when the home frame disconnects a device
};

struct DeviceDetailCleanRoomFinishedEvent {
    std::string deviceId;
    bool success = false;
    int32_t trigger = 0;
};

}  // namespace client_core::device_detail
