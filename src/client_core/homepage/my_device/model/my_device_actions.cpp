// The device actions of the my-device model: rename, remove, restart, shut
// down and clear the signalling room.

#include "client_core/homepage/my_device/model/my_device_actions.h"

#include "client_core/config/config_store.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::my_device {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr int32_t kCodeDeviceBusy = 2141;

}  // namespace

MyDeviceRequestFinishedEvent makeRequestFinishedEvent(MyDeviceRequestKind kind, const std::string& deviceId,
                                                      const shared::business_api::CommonResponse& reply) {
    MyDeviceRequestFinishedEvent event;
    event.kind = kind;
    event.deviceId = deviceId;
    event.success = reply.http_code == 200 && reply.code == 0;
    event.code = shared::business_api::resultCode(reply);
    event.failureKind = event.success ? 0 : (event.code == kCodeDeviceBusy ? 1 : 2);
    event.message = utils::string::utf8ToWide(reply.msg);
    return event;
}

template <typename Reply>
std::function<void(const Reply&)> MyDeviceModel::actionReply(MyDeviceRequestKind kind, const std::string& deviceId,
                                                             std::function<void(MyDeviceModel&)> onSuccess) {
    const uint64_t generation = generation_;
    return [weak = weak_from_this(), kind, deviceId, generation, onSuccess](const Reply& reply) {
        auto model = weak.lock();
        if (!model) return;
        MyDeviceRequestFinishedEvent event = makeRequestFinishedEvent(kind, deviceId, reply);
        auto* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask([weak, generation, event = std::move(event), onSuccess] {
            auto self = weak.lock();
            if (!self) return;
            // A reply meant for the previous user leaves the new user's cache alone.
            if (event.success && onSuccess && self->generation_ == generation) onSuccess(*self);
            self->requestFinishedSignal.emit(self.get(), event);
        });
    };
}

void MyDeviceModel::renameDevice(const MyDeviceRenameDeviceRequest& request) {
    std::string name;
    if (request.deviceId.empty() || request.name.empty()) return;
    if (!utils::string::wideToUtf8(request.name, name) || name.empty()) {
        ORVO_LOG_WARN(kTag) << "device_rename result=rejected reason=name_not_encodable";
        return;
    }
    const std::string deviceId = request.deviceId;
    const std::wstring alias = request.name;
    shared::business_api::renameDevice(
        deviceId, name,
        actionReply<shared::business_api::RenameDeviceResponse>(
            MyDeviceRequestKind::Rename, deviceId, [deviceId, alias](MyDeviceModel& self) {
                auto cached = self.devices_.find(deviceId);
                if (cached == self.devices_.end()) return;
                const MyDeviceInfo previous = cached->second;
                cached->second.alias = alias;
                self.publishDeviceChanged(cached->second, 3, 0, previous);
                self.publishDeviceListChanged();
            }));
}

void MyDeviceModel::removeDevice(const std::string& deviceId) {
    if (deviceId.empty()) return;
    shared::business_api::deleteDevice(
        deviceId, true,
        actionReply<shared::business_api::CommonResponse>(
            MyDeviceRequestKind::Remove, deviceId, [deviceId](MyDeviceModel& self) {
                auto cached = self.devices_.find(deviceId);
                if (cached != self.devices_.end()) {
                    self.removeDeviceLocally(MyDeviceInfo(cached->second), false);
                    return;
                }
                if (!removeStoredToolOrder(deviceId)) {
                    ORVO_LOG_WARN(kTag) << "device_tool_order_cleanup result=failed device_present=1";
                }
                self.publishDeviceListChanged();
            }));
}

void MyDeviceModel::queryDeviceApps(const std::string& deviceId) {
    if (deviceId.empty()) return;
    const uint64_t generation = generation_;
    shared::business_api::queryDeviceAppList(deviceId, [weak = weak_from_this(), deviceId, generation](
                                                           const shared::business_api::DeviceAppListResponse& reply) {
        MyDeviceAppsEvent event;
        event.deviceId = deviceId;
        event.success = reply.http_code == 200 && reply.code == 0;
        for (const auto& app : reply.device_app_list) {
            event.apps.push_back({app.dapp_id, app.app_id, app.name, app.icon_url, app.target_path, app.app_status});
        }
        ORVO_LOG_INFO(kTag) << "device_apps_query result=" << (event.success ? "succeeded" : "failed")
                            << " count=" << event.apps.size() << " code=" << reply.code;
        auto* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask([weak, generation, event = std::move(event)] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            self->deviceAppsSignal.emit(self.get(), event);
        });
    });
}

void MyDeviceModel::launchDeviceApp(const std::string& deviceId, const std::string& dappId) {
    if (deviceId.empty() || dappId.empty()) return;
    shared::business_api::doApplicationAction(
        dappId, deviceId, kAppActionLaunch,
        actionReply<shared::business_api::CommonResponse>(MyDeviceRequestKind::LaunchApp, deviceId, {}));
}

void MyDeviceModel::restartDevice(const std::string& deviceId) {
    if (deviceId.empty()) return;
    shared::business_api::sendNotifyDeviceReboot(
        deviceId, actionReply<shared::business_api::CommonResponse>(MyDeviceRequestKind::Restart, deviceId, {}));
}

void MyDeviceModel::shutdownDevice(const std::string& deviceId) {
    if (deviceId.empty()) return;
    shared::business_api::TransportRpcRequestConfig config;
    config.device_id = deviceId;
    config.p = "shutdown";
    config.need_response = false;
    shared::business_api::sendTransportRpcRequest(
        config,
        actionReply<shared::business_api::TransportRpcRequestRsp>(MyDeviceRequestKind::Shutdown, deviceId, {}));
}

void MyDeviceModel::cleanRoom(const device_detail::DeviceDetailCleanRoomRequest& request) {
    if (request.deviceId.empty()) return;
    shared::business_api::cleanRoomByDevice(
        request.deviceId, [weak = weak_from_this(), request](const shared::business_api::CommonResponse& reply) {
            auto model = weak.lock();
            auto* core = ClientCore::instance();
            if (!model || !core) return;
            const bool success = reply.http_code == 200 && reply.code == 0;
            core->postMainThreadTask([weak, request, success] {
                if (auto self = weak.lock()) {
                    self->cleanRoomFinishedSignal.emit(
                        self.get(), device_detail::DeviceDetailCleanRoomFinishedEvent{request.deviceId, success,
                                                                                      request.trigger});
                }
            });
        });
}

bool removeStoredToolOrder(const std::string& deviceId) {
    auto* core = ClientCore::instance();
    return core && core->configStore() && core->configStore()->userDevicePreferences().removeDeviceToolOrder(deviceId);
}

}  // namespace client_core::my_device
