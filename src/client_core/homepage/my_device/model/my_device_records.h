#pragma once

// The records of the signed-in user's devices as the my-device model keeps
// them, the flattened snapshot that features take before they act on a
// device, the events the model publishes, and the conversions from the
// business API's and the push model's device records. Plain values.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace shared::business_api {
struct DeviceInfo;
}
namespace client_core::push {
struct DeviceChangedEvent;
}

namespace client_core::my_device {

struct MyDeviceParticipant {
    std::string clientId;
    std::string deviceId;
    std::wstring alias;
    std::string controlMode;
    int32_t platform = 0;
    int32_t userJoinType = 0;
    int32_t controlledTime = 0;
    int64_t controlledSince = -1;  // Unix second the control began; -1 unknown

    // controlledSince is not compared.
    bool operator==(const MyDeviceParticipant& other) const;
};

struct MyDeviceInfo {
    std::string deviceId;
    std::wstring alias;
    std::string status;  // exactly "CONNECTED" means online
    int32_t platform = 0;
    std::string wallpaperUrl;
    std::string versionName;
    bool supportWol = false;
    bool controllable = true;
    bool controlledSupport = false;
    bool supportsFileTransferV4 = false;
    int64_t updateStartedAt = 0;
    bool isCurrentDevice = false;
    std::vector<MyDeviceParticipant> participants;

    bool operator==(const MyDeviceInfo& other) const = default;
    bool isOnline() const { return status == "CONNECTED"; }
};

enum class MyDeviceQueryState : uint32_t { Idle = 0, Querying = 1, Loaded = 2, Failed = 3 };

struct MyDeviceInfoResult {
    bool ok = false;
    int32_t errorCode = 0;
    std::optional<MyDeviceInfo> device;
};

struct MyDeviceListResult {
    bool success = false;
    int32_t errorCode = 0;
    std::wstring message;
    std::string currentDeviceId;
    std::vector<MyDeviceInfo> devices;
};

enum class DeviceConnectionState : int32_t { Offline = 1, Online = 2, ControlledByThisDevice = 3 };

struct DeviceSnapshotParticipant {
    std::string deviceId;
    std::wstring alias;
    int32_t platform = 0;
    int32_t joinType = 0;  // 1 or 2, else 0
    std::string controlMode;
    int64_t controlledSince = -1;
};

struct DeviceSnapshot {
    std::string deviceId;
    std::wstring alias;
    std::string wallpaperUrl;
    std::string versionName;
    int32_t platform = 0;
    DeviceConnectionState connectionState = DeviceConnectionState::Offline;
    bool controllable = true;
    bool controlledSupport = false;
    bool supportWol = false;
    bool controlledByOthers = false;
    bool secondScreen = false;
    bool supportsFileTransferV4 = false;
    bool supportsPortMapping = false;
    bool supportsRemoteCli = false;
    bool controlledByThisDevice = false;
    bool wakeInProgress = false;
    bool wakeOnlineReported = false;
    int64_t wakeWaitStartedAt = 0;
    int64_t updateStartedAt = 0;
    int32_t wakeTimeoutSeconds = 0;
    std::string localDeviceId;
    std::vector<DeviceSnapshotParticipant> participants;
};

struct MyDeviceDeviceListChangedEvent {
    std::string localDeviceId;
    std::vector<MyDeviceInfo> devices;  // in id order
};

struct MyDeviceChangedEvent {
    MyDeviceInfo device;
    int32_t changeKind = 0;  // 0 list or refresh, 3 rename, else the pushed kind
    int32_t pushed = 0;
    std::optional<MyDeviceInfo> previous;
};

struct MyDeviceRemovedEvent {
    std::string deviceId;
    MyDeviceInfo device;
    int32_t pushed = 0;
};

struct MyDeviceQueryFinishedEvent {
    int32_t queryState = 0;
    bool success = false;
    int32_t errorCode = 0;
    std::wstring message;
};

// Unix second at which a control of `controlledTime` seconds began, at `now`;
// -1 for a negative time.
int64_t controlledSinceOf(int32_t controlledTime, std::time_t now);
// Seconds from `start` to `now`; -1 when `start`, read as a signed 32-bit
// number, is negative (no known start). Not clamped: a later start gives a
// negative result.
int64_t elapsedSecondsSince(uint32_t start, int64_t now);

MyDeviceInfo toMyDeviceInfo(const shared::business_api::DeviceInfo& record, const std::string& currentDeviceId);
MyDeviceInfo pushedDeviceInfo(const client_core::push::DeviceChangedEvent& event, const std::string& ownDeviceId);
// isCurrentDevice against `currentDeviceId`, the file-transfer feature and
// the missing control start times.
void deriveDeviceFields(MyDeviceInfo& device, const std::string& currentDeviceId);
DeviceSnapshot makeDeviceSnapshot(const MyDeviceInfo& device, const std::string& localDeviceId);

}  // namespace client_core::my_device
