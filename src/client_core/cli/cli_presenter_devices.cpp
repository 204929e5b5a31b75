// The device answers: the user's device list, one device, connecting,
// disconnecting, the open connections' state and the terminal's short list.

#include "client_core/cli/cli_json.h"
#include "client_core/cli/cli_presenter.h"
#include "utils/string/string_utils.h"

namespace client_core::cli {
namespace {

constexpr uint32_t kControlFlag = 1;
constexpr uint32_t kInUseFlags[] = {1, 2, 8, 16};
constexpr int32_t kWindows = 1;
constexpr int32_t kMacOs = 4;
constexpr int32_t kLinux = 8;

const char* platformText(int32_t platform) {
    switch (platform) {
        case kWindows:
            return "Windows";
        case kMacOs:
            return "macOS";
        case kLinux:
            return "Linux";
        default:
            return "Unknown";
    }
}

std::string trimmedId(const std::string& id) { return utils::string::trimCopy(id); }

// UTF-8, or empty when the name holds an invalid code point.
std::string nameText(const std::wstring& name) {
    std::string text;
    return utils::string::wideToUtf8(name, text) ? text : std::string();
}

bool isEligible(const my_device::MyDeviceInfo& device) {
    if (device.isCurrentDevice) return false;
    return device.platform == kWindows || device.platform == kLinux ||
           (device.platform == kMacOs && device.controlledSupport);
}

CliJson deviceItemJson(const my_device::MyDeviceInfo& device) {
    return CliJson{{"deviceId", device.deviceId},
                   {"deviceName", nameText(device.alias)},
                   {"platform", platformText(device.platform)},
                   {"isOnline", device.status == "CONNECTED"},
                   {"lastSeen", nullptr}};
}

CliJson deviceTargetJson(const my_device::MyDeviceInfo& device) {
    return CliJson{{"id", device.deviceId}, {"name", nameText(device.alias)}};
}

bool inUse(const ICliConnection& connection) {
    if (!connection.isAlive()) return false;
    for (uint32_t flag : kInUseFlags) {
        if (connection.hasConnectFlags(flag)) return true;
    }
    return false;
}

// No session, or one in use: the connection's own state counts.
bool reportsOwnState(const ICliConnection& connection) { return !connection.hasConnectFlags(0) || inUse(connection); }

const char* connectionStateText(const ICliConnection* connection) {
    if (!connection || !reportsOwnState(*connection)) return "disconnected";
    switch (connection->connectionStatus()) {
        case 1:
            return "connecting";
        case 2:
            return "connected";
        case 3:
            return "failed";
        case 0:
            return inUse(*connection) ? "connected" : "disconnected";
        default:
            return "disconnected";
    }
}

}  // namespace

void CliPresenter::handleDeviceList(uint64_t requestId) {
    if (shutDown_) return;
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User not logged in");
    if (!deviceDataReady()) return sendErrorObject(requestId, 105, "Device data is unavailable");
    CliJson items = CliJson::array();
    for (const auto& device : context_->deviceList()) {
        if (isEligible(device)) items.push_back(deviceItemJson(device));
    }
    const std::size_t total = items.size();
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"items", std::move(items)}, {"total", total}}}}));
}

void CliPresenter::handleDeviceInfo(uint64_t requestId, const std::string& deviceId) {
    if (shutDown_) return;
    const std::string id = trimmedId(deviceId);
    if (id.empty()) return sendErrorObject(requestId, 104, "Device ID is required");
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User not logged in");
    if (!deviceDataReady()) return sendErrorObject(requestId, 105, "Device data is unavailable");
    const auto device = context_->findDevice(id);
    if (!device || !isEligible(*device)) return sendErrorObject(requestId, 106, "Device not found");
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", deviceItemJson(*device)}}));
}

void CliPresenter::handleDeviceConnect(uint64_t requestId, const std::string& deviceId) {
    if (shutDown_) return;
    const std::string id = trimmedId(deviceId);
    if (id.empty()) return sendErrorObject(requestId, 104, "Device ID is required");
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User not logged in");
    if (context_->isControlledByRemote().value_or(false)) {
        return sendErrorObject(requestId, 127, "This device is currently being remotely controlled");
    }
    if (!deviceDataReady()) return sendErrorObject(requestId, 105, "Device data is unavailable");
    const auto device = context_->findDevice(id);
    if (!device || device->isCurrentDevice) return sendErrorObject(requestId, 106, "Device not found");
    if (device->platform == kMacOs && !device->controlledSupport) {
        return sendErrorObject(requestId, 120, "Remote control is not enabled on the device");
    }
    if (device->platform != kWindows && device->platform != kMacOs) {
        return sendErrorObject(requestId, 106, "Device not found");
    }
    if (device->status != "CONNECTED") return sendErrorObject(requestId, 110, "Device is offline");
    const std::shared_ptr<ICliConnection> connection = context_->connection(id, true);
    if (!connection || !connection->isAlive()) {
        return sendErrorObject(requestId, 102, "Control connection is unavailable");
    }
    if (!connection->hasConnectFlags(kControlFlag)) {
        connection->addConnectFlags(kControlFlag);
        connection->beginControlAttempt();
        context_->requestDeviceControl(id);
    }
    sendSuccess(requestId, dumpCliJson(CliJson{
                               {"data", CliJson{{"operation", "device.connect"}, {"target", deviceTargetJson(*device)}}}}));
}

void CliPresenter::handleDeviceDisconnect(uint64_t requestId, const std::optional<std::string>& deviceId) {
    if (shutDown_) return;
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User not logged in");
    if (!hasDeviceList()) return sendErrorObject(requestId, 102, "Application not initialized");
    CliJson disconnected = CliJson::array();
    for (const auto& device : context_->deviceList()) {
        if (!isEligible(device) || (deviceId && device.deviceId != *deviceId)) continue;
        const std::shared_ptr<ICliConnection> connection = context_->connection(device.deviceId, false);
        if (!connection || !inUse(*connection)) continue;
        context_->requestDeviceDisconnect(device.deviceId);
        disconnected.push_back(CliJson{{"deviceId", device.deviceId}, {"deviceName", nameText(device.alias)}});
    }
    CliJson target = nullptr;
    if (deviceId) {
        if (const auto device = context_->findDevice(*deviceId)) target = deviceTargetJson(*device);
    }
    const std::size_t count = disconnected.size();
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"operation", "device.disconnect"},
                                                                 {"target", std::move(target)},
                                                                 {"disconnected", std::move(disconnected)},
                                                                 {"count", count},
                                                                 {"changed", count != 0}}}}));
}

void CliPresenter::handleDeviceStatus(uint64_t requestId) {
    if (shutDown_) return;
    if (!isUserLoggedIn()) return sendErrorObject(requestId, 101, "User not logged in");
    if (!deviceDataReady()) return sendErrorObject(requestId, 105, "Device data is unavailable");
    CliJson connections = CliJson::array();
    bool active = false;
    for (const auto& device : context_->deviceList()) {
        if (!isEligible(device)) continue;
        const std::shared_ptr<ICliConnection> connection = context_->connection(device.deviceId, false);
        if (!connection || !connection->controlRequested()) continue;
        const std::string state = connectionStateText(connection.get());
        active = active || state == "connected" || state == "connecting";
        const bool ownState = reportsOwnState(*connection);
        CliJson start = nullptr;
        CliJson lastError = nullptr;
        if (ownState) {
            if (auto time = connection->startTime()) start = *time;
            if (auto error = connection->lastError()) {
                lastError = CliJson{{"code", error->code}, {"message", error->message}, {"at", error->at}};
            }
        }
        connections.push_back(CliJson{{"deviceId", device.deviceId},
                                      {"deviceName", nameText(device.alias)},
                                      {"platform", platformText(device.platform)},
                                      {"connectionState", state},
                                      {"isControlling", connection->hasConnectFlags(kControlFlag)},
                                      {"connectionStartTime", std::move(start)},
                                      {"lastError", std::move(lastError)}});
    }
    const std::size_t total = connections.size();
    sendSuccess(requestId, dumpCliJson(CliJson{{"data", CliJson{{"hasActiveConnections", active},
                                                                 {"connections", std::move(connections)},
                                                                 {"total", total}}}}));
}

void CliPresenter::handleTerminalDevices(uint64_t requestId) {
    if (shutDown_) return;
    CliJson devices = CliJson::array();
    if (const auto list = context_->terminalDevices()) {
        for (const CliTerminalDevice& device : *list) {
            devices.push_back(CliJson{{"name", device.name},
                                      {"device_id", device.deviceId},
                                      {"online", device.online},
                                      {"platform", device.platform}});
        }
    }
    sendSuccess(requestId, dumpCliJson(CliJson{{"devices", std::move(devices)}}));
}

}  // namespace client_core::cli
