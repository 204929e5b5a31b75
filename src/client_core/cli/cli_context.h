#pragma once

// What the command-line answers read and ask of the client: the login
// state and user data, the user's devices and their connections, the home
// page's session requests, remote assistance, the signal-server status and
// the service unit's state. Each part may be absent (the client has not
// created that model); each answer then reports that its data is not
// available, as its reply record allows.
// makeClientCliContext reads ClientCore's model context; tests put a
// scripted one in its place.
//
// Threading: main thread only, except where a comment says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/cli/model/cli_model_linux.h"
#include "client_core/homepage/my_device/model/my_device_records.h"

class LoginModel;

namespace client_core::cli {

struct CliUserInfoReply {
    int32_t httpStatus = 0;
    int32_t businessCode = -1;
    std::string userId;
    std::string nickname;
    uint64_t coinBalance = 0;
};

// One device's control connection, as the answers read and drive it.
class ICliConnection {
public:
    virtual ~ICliConnection() = default;
    virtual bool isAlive() const = 0;
    // False without a current session; a mask of 0 asks whether one exists.
    virtual bool hasConnectFlags(uint32_t bits) const = 0;
    virtual void addConnectFlags(uint32_t bits) = 0;
    // Connecting from now on, started by the command line; clears the last error.
    virtual void beginControlAttempt() = 0;
    virtual int32_t connectionStatus() const = 0;  // 0 none, 1 connecting, 2 connected, 3 failed
    virtual bool controlRequested() const = 0;     // control was asked for this device
    virtual std::optional<std::string> startTime() const = 0;
    struct Error {
        int32_t code = 0;
        std::string message;
        std::string at;
    };
    virtual std::optional<Error> lastError() const = 0;
};

struct CliTerminalDevice {
    std::string deviceId;
    std::string name;
    bool online = false;
    int32_t platform = 0;
};

struct CliAssistSettings {
    bool enabled = false;
    std::string assistId;
    std::string code;
    std::string customCode;
    int32_t verifyType = 0;
    int32_t connectType = 0;
    int32_t operationType = 0;  // 1 query, 2 modification, 4 code refresh, 0 otherwise
};

struct CliAssistSettingRequest {
    int32_t kind = 1;  // 1 query, 2 set enabled, 3 refresh the code, 5 code options
    bool enabled = false;
    int32_t refreshPeriod = 5;
    int32_t verifyType = 0;
    int32_t connectMode = 3;
    std::string customCode;
};

struct CliAssistSessionInfo {
    std::string assistId;
    int32_t state = 0;
    std::string startTime;
    int32_t errorCode = 0;
    std::string errorMessage;
    std::string errorTime;
};

// The remote-assist model.
class ICliRemoteAssist {
public:
    virtual ~ICliRemoteAssist() = default;
    virtual std::optional<CliAssistSettings> settingsData() const = 0;
    virtual void requestSetting(const CliAssistSettingRequest& request) = 0;
    virtual bool requestControl(int32_t first, int32_t second, const std::string& assistId,
                                const std::string& code) = 0;
    virtual std::vector<CliAssistSessionInfo> sessionInfos() const = 0;
    virtual std::optional<CliAssistSessionInfo> findSessionInfo(const std::string& assistId) const = 0;
    // Settings updates; `onSettings` may be called on any thread. Null unsubscribes.
    virtual void setSettingsListener(std::function<void(const CliAssistSettings&)> onSettings) = 0;
};

struct CliSignalingStatus {
    int32_t status = 0;  // 0 unknown, 1 connected, 2 disconnected
    struct Error {
        int32_t code = 0;
        std::string message;
        std::string at;
    };
    std::optional<Error> lastError;
};

class ICliContext {
public:
    virtual ~ICliContext() = default;
    // 0 not logged in, 1 guest, 2 signed-in user.
    virtual int32_t loginIdentity() const = 0;
    // The reply arrives on the main thread.
    virtual void queryUserInfo(std::function<void(const CliUserInfoReply&)> onReply) = 0;

    virtual bool hasDeviceModel() const = 0;
    virtual bool hasDeviceList() const = 0;
    virtual int32_t deviceListState() const = 0;  // 0 idle, 1 querying, 2 received, 3 failed
    virtual std::vector<my_device::MyDeviceInfo> deviceList() const = 0;
    virtual std::optional<my_device::MyDeviceInfo> findDevice(const std::string& deviceId) const = 0;
    // None while the home device list is missing or not ready.
    virtual std::optional<std::vector<CliTerminalDevice>> terminalDevices() const = 0;
    // None without an incoming-session model.
    virtual std::optional<bool> isControlledByRemote() const = 0;
    // `create` makes the device's connection model when missing.
    virtual std::shared_ptr<ICliConnection> connection(const std::string& deviceId, bool create) = 0;
    // False without a home-frame model (nothing was requested).
    virtual bool requestDeviceControl(const std::string& deviceId) = 0;
    virtual bool requestDeviceDisconnect(const std::string& deviceId) = 0;

    virtual ICliRemoteAssist* remoteAssist() = 0;
    virtual bool isServerIpcConnected() const = 0;

    virtual std::optional<CliSignalingStatus> signalingStatus() const = 0;
    virtual std::string appVersion() const = 0;
    virtual std::string osVersion() const = 0;
    virtual ServiceStatusResult queryServiceStatus() = 0;

    // Runs `task` on the main thread after `delayMs`; any thread.
    virtual void postMainThreadTask(std::function<void()> task, uint32_t delayMs) = 0;
};

std::unique_ptr<ICliContext> makeClientCliContext(LoginModel* loginModel);

}  // namespace client_core::cli
