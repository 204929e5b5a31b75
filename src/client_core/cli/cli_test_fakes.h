#pragma once

// For tests of the command-line answers: a client context whose every part
// the test sets, with a main thread whose clock the test advances, and a
// view that keeps the answers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>


#include "client_core/cli/cli_context.h"
#include "client_core/cli/cli_view.h"
#include "client_core/main/manual_task_clock.h"

namespace client_core::cli::testing {

class RecordingCliView : public ICliView {
public:
    std::vector<CliResponse> responses;
    void sendResponse(const CliResponse& response) override { responses.push_back(response); }
    // "resp:" or "resp:error:" and the payload, as the connection would read it.
    std::string last() const {
        if (responses.empty()) return "(none)";
        const CliResponse& r = responses.back();
        return (r.kind == CliResponseKind::Error ? "resp:error:" : "resp:") + r.payload;
    }
};

struct FakeConnection : ICliConnection {
    bool alive = true;
    uint32_t flags = 0;
    bool session = false;
    int32_t status = 0;
    bool requested = false;
    std::optional<std::string> start;
    std::optional<Error> error;
    int attempts = 0;

    bool isAlive() const override { return alive; }
    bool hasConnectFlags(uint32_t bits) const override {
        if (!session && flags == 0) return false;
        return (flags & bits) == bits;
    }
    void addConnectFlags(uint32_t bits) override {
        flags |= bits;
        session = true;
    }
    void beginControlAttempt() override {
        ++attempts;
        requested = true;
        status = 1;
        error.reset();
    }
    int32_t connectionStatus() const override { return status; }
    bool controlRequested() const override { return requested; }
    std::optional<std::string> startTime() const override { return start; }
    std::optional<Error> lastError() const override { return error; }
};

struct FakeRemoteAssist : ICliRemoteAssist {
    std::optional<CliAssistSettings> settings;
    std::vector<CliAssistSettingRequest> requests;
    std::vector<CliAssistSessionInfo> sessions;
    bool controlResult = true;
    std::vector<std::string> controls;
    std::function<void(const CliAssistSettings&)> listener;

    std::optional<CliAssistSettings> settingsData() const override { return settings; }
    void requestSetting(const CliAssistSettingRequest& request) override { requests.push_back(request); }
    bool requestControl(int32_t first, int32_t second, const std::string& id, const std::string& code) override {
        controls.push_back(std::to_string(first) + "," + std::to_string(second) + "," + id + "," + code);
        return controlResult;
    }
    std::vector<CliAssistSessionInfo> sessionInfos() const override { return sessions; }
    std::optional<CliAssistSessionInfo> findSessionInfo(const std::string& id) const override {
        for (const auto& s : sessions) {
            if (s.assistId == id) return s;
        }
        return std::nullopt;
    }
    void setSettingsListener(std::function<void(const CliAssistSettings&)> onSettings) override {
        listener = std::move(onSettings);
    }
    // The server's update arrives.
    void publish(const CliAssistSettings& update) {
        settings = update;
        if (listener) listener(update);
    }
};

class FakeCliContext : public ICliContext, public client_core::testing::ManualTaskClock {
public:
    int32_t identity = 2;
    std::vector<std::function<void(const CliUserInfoReply&)>> userInfoWaiters;
    bool deviceModel = true;
    bool deviceListReceived = true;
    int32_t listState = 2;
    std::vector<my_device::MyDeviceInfo> devices;
    std::optional<std::vector<CliTerminalDevice>> terminal;
    std::optional<bool> controlledByRemote = false;
    std::map<std::string, std::shared_ptr<FakeConnection>> connections;
    bool homeFrame = true;
    std::vector<std::string> homeFrameRequests;
    std::shared_ptr<FakeRemoteAssist> assist = std::make_shared<FakeRemoteAssist>();
    bool assistAvailable = true;
    bool ipcConnected = true;
    std::optional<CliSignalingStatus> signaling = CliSignalingStatus{1, std::nullopt};
    std::string version = "4.50.1.123";
    std::string os = "Debian GNU/Linux 12 (bookworm) 64-bit";
    ServiceStatusResult service = std::string("running");

    int32_t loginIdentity() const override { return identity; }
    void queryUserInfo(std::function<void(const CliUserInfoReply&)> onReply) override {
        userInfoWaiters.push_back(std::move(onReply));
    }
    bool hasDeviceModel() const override { return deviceModel; }
    bool hasDeviceList() const override { return deviceListReceived; }
    int32_t deviceListState() const override { return listState; }
    std::vector<my_device::MyDeviceInfo> deviceList() const override { return devices; }
    std::optional<my_device::MyDeviceInfo> findDevice(const std::string& id) const override {
        for (const auto& d : devices) {
            if (d.deviceId == id) return d;
        }
        return std::nullopt;
    }
    std::optional<std::vector<CliTerminalDevice>> terminalDevices() const override { return terminal; }
    std::optional<bool> isControlledByRemote() const override { return controlledByRemote; }
    std::shared_ptr<ICliConnection> connection(const std::string& id, bool create) override {
        auto found = connections.find(id);
        if (found != connections.end()) return found->second;
        if (!create) return nullptr;
        return connections[id] = std::make_shared<FakeConnection>();
    }
    bool requestDeviceControl(const std::string& id) override {
        if (!homeFrame) return false;
        homeFrameRequests.push_back("control " + id);
        return true;
    }
    bool requestDeviceDisconnect(const std::string& id) override {
        if (!homeFrame) return false;
        homeFrameRequests.push_back("disconnect " + id);
        return true;
    }
    ICliRemoteAssist* remoteAssist() override { return assistAvailable ? assist.get() : nullptr; }
    bool isServerIpcConnected() const override { return ipcConnected; }
    std::optional<CliSignalingStatus> signalingStatus() const override { return signaling; }
    std::string appVersion() const override { return version; }
    std::string osVersion() const override { return os; }
    ServiceStatusResult queryServiceStatus() override { return service; }
    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override { post(std::move(task), delayMs); }
};

inline my_device::MyDeviceInfo device(const std::string& id, int32_t platform, const std::wstring& name = L"PC",
                                      bool online = true, bool controlled = false, bool local = false) {
    my_device::MyDeviceInfo info;
    info.deviceId = id;
    info.alias = name;
    info.platform = platform;
    info.status = online ? "CONNECTED" : "OFFLINE";
    info.controlledSupport = controlled;
    info.isCurrentDevice = local;
    return info;
}

}  // namespace client_core::cli::testing
