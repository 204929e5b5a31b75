#include "client_core/model/model_context.h"

#include <string>
#include <vector>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/util/control_define.h"
#include "utils/log/log.h"

namespace client_core::model {
namespace {
constexpr const char* kTag = "Core.ModelCtx";
}  // namespace

ModelContext::ModelContext()
    : terminals_(std::make_unique<terminal_connection::TerminalConnectionRegistry>(
          terminal_connection::makeClientTerminalConnectionHost())) {}

ModelContext::~ModelContext() {
    // Terminals ride on the connection models: they end first.
    terminals_->stop();
    clearControlConnectionModels();
    clearRemoteAssistConnectionModels();
    releaseModels();
}

std::weak_ptr<ControlConnectionModel> ModelContext::ensure(Registry& registry, const std::string& id,
                                                           int32_t platform, const std::string& name) {
    const bool remoteAssist = &registry == &remoteAssists_;
    if (id.empty()) {
        ORVO_LOG_WARN(kTag) << (remoteAssist ? "remote_assist_connection_model result=failed reason=empty_assist_id"
                                             : "control_connection_model result=failed reason=empty_device");
        return {};
    }
    // The account's record of the device knows its platform best.
    if (&registry == &devices_ && myDeviceModel_) {
        if (const auto record = myDeviceModel_->findDevice(id)) platform = record->platform;
    }
    auto& slot = registry[id];
    if (slot) {
        // A caller that knows less (no name, platform 0) keeps what the model has.
        if (!name.empty()) slot->setDeviceName(name);
        if (platform != 0) slot->setPlatform(platform);
    } else {
        slot = std::make_shared<ControlConnectionModel>(
            id, platform, name, shared::misc::controlModeFor(&registry == &remoteAssists_, platform));
        if (&registry == &remoteAssists_) slot->setRemoteAssist(true);
        if (&registry == &devices_) {
            const auto channelsChanged = utils::makeSignalSlot<>(this, &ModelContext::onConnectionChannelsChanged);
            if (!slot->connectFlagsChangedSignal.isConnected(channelsChanged)) {
                slot->connectFlagsChangedSignal.connect(channelsChanged);
            }
            if (signalingStatusModel_) signalingStatusModel_->watchConnection(slot.get());
        }
        if (remoteAssist) {
            ORVO_LOG_INFO(kTag) << "remote_assist_connection_model result=created";
        } else {
            ORVO_LOG_INFO(kTag) << "control_connection_model result=created platform=" << util::platformLogName(platform);
        }
    }
    return slot;
}

std::weak_ptr<ControlConnectionModel> ModelContext::ensureControlConnectionModel(const std::string& deviceId,
                                                                                 int32_t platform,
                                                                                 const std::string& name) {
    return ensure(devices_, deviceId, platform, name);
}

std::weak_ptr<ControlConnectionModel> ModelContext::ensureRemoteAssistConnectionModel(const std::string& assistId,
                                                                                      int32_t platform,
                                                                                      const std::string& name) {
    return ensure(remoteAssists_, assistId, platform, name);
}

std::shared_ptr<ControlConnectionModel> ModelContext::findConnectionModel(const std::string& id,
                                                                          bool remoteAssist) const {
    const Registry& registry = remoteAssist ? remoteAssists_ : devices_;
    auto found = registry.find(id);
    return found == registry.end() ? nullptr : found->second;
}

void ModelContext::removeControlConnectionModel(const std::string& deviceId, const std::string& source) {
    terminals_->removeDevice(deviceId);
    if (!devices_.contains(deviceId)) return;
    // Listeners still find the model registered and live, so they can let go of it.
    connectionModelRemovedSignal.emit(this, deviceId);
    auto found = devices_.find(deviceId);
    if (found == devices_.end()) return;
    std::shared_ptr<ControlConnectionModel> model = std::move(found->second);
    devices_.erase(found);
    unwatchConnection(*model);
    model->revoke();
    ORVO_LOG_INFO(kTag) << "control_connection_model result=removed source=" << source
                        << " remaining_owners=" << model.use_count() - 1;
}

void ModelContext::releaseRemoteAssistConnectionModel(const std::string& assistId) {
    auto found = remoteAssists_.find(assistId);
    if (found == remoteAssists_.end()) return;
    letGoOfRemoteAssistConnection(*found->second);
    remoteAssists_.erase(found);
    if (remoteAssistModel_) remoteAssistModel_->discardControlRequest(assistId);
    ORVO_LOG_INFO(kTag) << "remote_assist_connection_model result=released";
}

void ModelContext::clearControlConnectionModels() {
    terminals_->stop();
    if (devices_.empty()) return;
    ORVO_LOG_INFO(kTag) << "control_connection_model result=cleared count=" << devices_.size();
    std::vector<std::string> ids;
    for (const auto& [id, model] : devices_) ids.push_back(id);
    for (const auto& id : ids) connectionModelRemovedSignal.emit(this, id);
    Registry dropped;
    dropped.swap(devices_);
    for (auto& [id, model] : dropped) {
        unwatchConnection(*model);
        model->revoke();
    }
}

void ModelContext::clearRemoteAssistConnectionModels() {
    if (remoteAssists_.empty()) return;
    ORVO_LOG_INFO(kTag) << "remote_assist_connection_model result=cleared count=" << remoteAssists_.size();
    Registry dropped;
    dropped.swap(remoteAssists_);
    for (auto& [id, model] : dropped) letGoOfRemoteAssistConnection(*model);
}

}  // namespace client_core::model
