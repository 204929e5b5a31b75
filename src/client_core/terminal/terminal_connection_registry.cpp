#include "client_core/terminal/terminal_connection_registry.h"

#include <utility>
#include <vector>

#include "client_core/terminal/terminal_connection_model.h"
#include "utils/string/string_utils.h"

namespace terminal_connection {
namespace {
constexpr const char* kSessionNotFound = "Terminal session not found";
}  // namespace

TerminalConnectionRegistry::TerminalConnectionRegistry(std::shared_ptr<ITerminalConnectionHost> host)
    : host_(std::move(host)) {}

TerminalConnectionRegistry::~TerminalConnectionRegistry() { stop(); }

TerminalConnectionModel* TerminalConnectionRegistry::find(const std::string& deviceId) const {
    const auto found = models_.find(utils::string::trimCopy(deviceId));
    return found == models_.end() ? nullptr : found->second.get();
}

bool TerminalConnectionRegistry::hasModel(const std::string& deviceId) const { return find(deviceId) != nullptr; }

TerminalConnectionModel* TerminalConnectionRegistry::findOrCreateModel(const std::string& deviceId) {
    auto& slot = models_[deviceId];
    if (!slot) slot = std::make_unique<TerminalConnectionModel>(deviceId, host_);
    return slot.get();
}

int TerminalConnectionRegistry::attachClient(const TerminalAttachRequest& request, TerminalAttachClient* client,
                                             std::string& error) {
    error.clear();
    if (!client) {
        error = "Terminal client is null";
        return kBadRequest;
    }
    const std::string deviceId = utils::string::trimCopy(request.device_id);
    if (deviceId.empty()) {
        error = "device_id is required";
        return kBadRequest;
    }
    if (host_->isControlledByRemote()) {
        error = "This device is currently being remotely controlled";
        return kControlledByRemote;
    }
    const TerminalDeviceLookup device = host_->lookupDevice(deviceId);
    if (!device.deviceModelAvailable || (!device.status && !device.deviceListReceived)) {
        error = "Device data is unavailable";
        return kDeviceDataUnavailable;
    }
    if (!device.status) {
        error = "Device not found";
        return kDeviceNotFound;
    }
    if (*device.status != "CONNECTED") {
        error = "Device is offline";
        return kDeviceOffline;
    }
    const std::shared_ptr<ITerminalControlLink> link = host_->controlLink(deviceId, true);
    if (!link || !link->isAlive()) {
        error = "Terminal control connection unavailable";
        return kConnectionUnavailable;
    }
    TerminalAttachRequest trimmed = request;
    trimmed.device_id = deviceId;
    return findOrCreateModel(deviceId)->attachClient(trimmed, client, error) ? kAttached : kConnectionUnavailable;
}

void TerminalConnectionRegistry::detachClient(const std::string& deviceId, TerminalAttachClient* client) {
    if (!client) return;
    if (TerminalConnectionModel* model = find(deviceId)) model->detachClient(client);
}

bool TerminalConnectionRegistry::sendTerminalFrame(const std::string& deviceId, const shared::terminal::Frame& frame,
                                                   TerminalAttachClient* client, std::string& error) {
    TerminalConnectionModel* model = find(deviceId);
    if (!model) {
        error = kSessionNotFound;
        return false;
    }
    return model->sendTerminalFrame(frame, client, error);
}

bool TerminalConnectionRegistry::sendTerminalMessage(const std::string& deviceId, const qz_pb::Message& message,
                                                     TerminalAttachClient* client, std::string& error) {
    TerminalConnectionModel* model = find(deviceId);
    if (!model) {
        error = kSessionNotFound;
        return false;
    }
    return model->sendTerminalMessage(message, client, error);
}

void TerminalConnectionRegistry::removeDevice(const std::string& deviceId) {
    const auto found = models_.find(utils::string::trimCopy(deviceId));
    if (found == models_.end()) return;
    std::unique_ptr<TerminalConnectionModel> model = std::move(found->second);
    models_.erase(found);
    model->closeAll();
}

void TerminalConnectionRegistry::stop() {
    std::map<std::string, std::unique_ptr<TerminalConnectionModel>> dropped;
    dropped.swap(models_);
    for (auto& [id, model] : dropped) model->closeAll();
}

}  // namespace terminal_connection
