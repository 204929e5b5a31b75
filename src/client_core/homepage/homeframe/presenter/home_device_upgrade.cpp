// Upgrading a device through its control session: the release trigger goes
// out on a session that is already up, or waits for the session that the
// upgrade request starts.

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "utils/log/log.h"

namespace client_core::homeframe {
namespace {

constexpr const char* kTag = "";

auto connectedSlot(HomeFramePresenter* presenter) {
    return utils::makeSignalSlot<const NotifyConnected>(presenter,
                                                        &HomeFramePresenter::onDeviceUpgradeConnectionSucceeded);
}

}  // namespace

std::shared_ptr<ControlConnectionModel> HomeFramePresenter::liveConnection(const std::string& deviceId) const {
    if (!context_ || deviceId.empty()) return nullptr;
    auto connection = context_->findConnectionModel(deviceId, false);
    return connection && connection->isLive() ? connection : nullptr;
}

void HomeFramePresenter::sendUpgradeTrigger(ControlConnectionModel& connection, const std::string& source,
                                            const char* stage) {
    ORVO_LOG_INFO(kTag) << "device_upgrade_trigger result=sent source=" << source << " stage=" << stage;
    connection.sendRealseTrigger(true, ReleaseTriggerScene::kFunction);
}

void HomeFramePresenter::confirmDeviceUpgrade(const HomeFrameDeviceControlRequest& request) {
    if (!view_ || !context_ || request.deviceId.empty() || request.source.empty()) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_confirm result=rejected reason=context_unavailable view_available="
                            << (view_ != nullptr) << " context_available=" << (context_ != nullptr)
                            << " source_available=" << !request.source.empty();
        return;
    }
    auto devices = context_->myDeviceModel();
    const auto snapshot = devices ? devices->deviceSnapshot(request.deviceId) : std::nullopt;
    if (!snapshot) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_confirm result=rejected source=" << request.source
                            << " reason=device_snapshot_unavailable";
        return;
    }
    cancelUpgradeWait(request.deviceId, "request_replaced");
    const auto existing =
        context_->ensureControlConnectionModel(request.deviceId, snapshot->platform, snapshot->versionName).lock();
    if (existing && existing->isLive() && existing->isPbConnected()) {
        sendUpgradeTrigger(*existing, request.source, "existing_session");
        return;
    }
    ORVO_LOG_INFO(kTag) << "device_upgrade_orchestration result=started source=" << request.source;
    // The view may open the session window, and with it the session, at once.
    startHomeControlSession(request);
    if (!context_) return;
    if (const auto connection = liveConnection(request.deviceId); connection && connection->isPbConnected()) {
        sendUpgradeTrigger(*connection, request.source, "connected_after_entry");
        return;
    }
    startUpgradeWait(request);
}

void HomeFramePresenter::startUpgradeWait(HomeFrameDeviceControlRequest request) {
    const auto connection = liveConnection(request.deviceId);
    if (!connection) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_wait result=failed reason=connection_model_unavailable";
        return;
    }
    const std::string deviceId = request.deviceId;
    takeUpgradeWait(deviceId);  // an entry is replaced, and stops following its connection
    PendingUpgrade& entry = pendingUpgrades_[deviceId];
    entry.request = std::move(request);
    entry.connection = connection;
    const auto slot = connectedSlot(this);
    if (!connection->connectedSignal.isConnected(slot)) connection->connectedSignal.connect(slot);
    ORVO_LOG_INFO(kTag) << "device_upgrade_wait result=started source=" << entry.request.source;
}

std::optional<HomeFrameDeviceControlRequest> HomeFramePresenter::takeUpgradeWait(const std::string& deviceId) {
    auto found = pendingUpgrades_.find(deviceId);
    if (found == pendingUpgrades_.end()) return std::nullopt;
    // The connection it followed, even when the context has let it go.
    if (auto connection = found->second.connection.lock()) connection->connectedSignal.disconnect(connectedSlot(this));
    HomeFrameDeviceControlRequest request = std::move(found->second.request);
    pendingUpgrades_.erase(found);
    return request;
}

void HomeFramePresenter::cancelUpgradeWait(const std::string& deviceId, const char* reason) {
    if (auto request = takeUpgradeWait(deviceId)) {
        ORVO_LOG_INFO(kTag) << "device_upgrade_wait result=cancelled source=" << request->source
                            << " reason=" << reason;
    }
}

void HomeFramePresenter::cancelAllUpgradeWaits(const char* reason) {
    while (!pendingUpgrades_.empty()) cancelUpgradeWait(pendingUpgrades_.begin()->first, reason);
}

void HomeFramePresenter::onConnectionModelRemoved(const void*, const std::string& deviceId) {
    cancelUpgradeWait(deviceId, "connection_model_removing");
}

void HomeFramePresenter::onDeviceUpgradeConnectionSucceeded(const void* sender, const NotifyConnected& event) {
    const auto* connection = static_cast<const ControlConnectionModel*>(sender);
    if (!connection || connection->deviceId() != event.deviceId) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_connection result=ignored reason=device_mismatch sender_available="
                            << (connection != nullptr);
        return;
    }
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(weakCallback([this, deviceId = event.deviceId, handle = event.sessionHandle] {
        onUpgradeSessionConnected(deviceId, handle);
    }));
}

void HomeFramePresenter::onUpgradeSessionConnected(const std::string& deviceId, uint32_t sessionHandle) {
    if (!hasPendingUpgrade(deviceId)) return;
    const auto connection = liveConnection(deviceId);
    if (!connection) {
        cancelUpgradeWait(deviceId, "connection_model_unavailable");
        ORVO_LOG_WARN(kTag)
            << "device_upgrade_trigger result=failed stage=video_connected reason=connection_model_unavailable";
        return;
    }
    // A notice of an earlier session of the device: the wait goes on.
    if (connection->sessionHandle() != sessionHandle) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_connection result=ignored reason=session_mismatch";
        return;
    }
    if (auto request = takeUpgradeWait(deviceId)) sendUpgradeTrigger(*connection, request->source, "video_connected");
}

}  // namespace client_core::homeframe
