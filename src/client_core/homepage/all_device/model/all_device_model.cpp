#include "client_core/homepage/all_device/model/all_device_model.h"

#include "client_core/main/client_core.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "utils/string/string_utils.h"

namespace client_core::all_device {
namespace {

bool succeeded(const shared::business_api::CommonResponse& reply) { return reply.http_code == 200 && reply.code == 0; }

AllDeviceInfo toAllDeviceInfo(const std::string& deviceId, const std::string& alias, int32_t platform,
                              bool controlledSupport, const std::string& currentDeviceId) {
    AllDeviceInfo info;
    info.deviceId = deviceId;
    info.alias = utils::string::utf8ToWide(alias);
    info.isOtherDevice = deviceId != currentDeviceId;
    info.platform = platform;
    info.controlledSupport = controlledSupport;
    return info;
}

std::vector<AllDeviceInfo> convertGroup(const std::vector<shared::business_api::DeviceInfo>& records,
                                        const std::string& currentDeviceId) {
    std::vector<AllDeviceInfo> group;
    group.reserve(records.size());
    for (const auto& record : records) {
        AllDeviceInfo info = toAllDeviceInfo(record.device_id, record.alias, record.platform, record.controlled_support,
                                             currentDeviceId);
        for (const auto& participant : record.participants_info)
            info.participantDeviceIds.push_back(participant.device_id);
        group.push_back(std::move(info));
    }
    return group;
}

// The group a pushed device joins by its platform; null for none.
std::vector<AllDeviceInfo>* groupOf(AllDeviceListData& list, int32_t platform) {
    switch (platform) {
        case 1:
        case 4:
        case 8:
            return &list.desktopDevices;
        case 2:
        case 3:
        case 9:
            return &list.mobileDevices;
        case 5:
            return &list.tvDevices;
        default:
            return nullptr;
    }
}

auto pushSlot(AllDeviceModel* model) {
    return utils::makeSignalSlot<const push::DeviceChangedEvent>(model, &AllDeviceModel::onDeviceChanged);
}

}  // namespace

AllDeviceModel::~AllDeviceModel() { unsubscribePush(); }

void AllDeviceModel::post(std::function<void(AllDeviceModel&)> task) {
    auto* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask([weak = weak_from_this(), task = std::move(task)] {
        if (auto model = weak.lock()) task(*model);
    });
}

void AllDeviceModel::queryAllDeviceList() {
    const uint64_t generation = generation_;
    shared::business_api::queryAllDeviceList(
        [weak = weak_from_this(), generation](const shared::business_api::QueryDeviceListResponse& reply) {
            auto model = weak.lock();
            if (!model) return;
            const bool success = succeeded(reply);
            AllDeviceListData data;
            data.currentDeviceId = reply.current_device_id;
            if (success) {
                data.desktopDevices = convertGroup(reply.desktop_devices, reply.current_device_id);
                data.mobileDevices = convertGroup(reply.mobile_devices, reply.current_device_id);
                data.tvDevices = convertGroup(reply.tv_devices, reply.current_device_id);
            }
            model->post([generation, success, data = std::move(data)](AllDeviceModel& self) mutable {
                if (self.generation_ != generation) return;
                if (!success) {
                    self.listLoadFailed.emit(&self, AllDeviceListLoadFailedEvent{});
                    return;
                }
                self.storeDeviceList(std::move(data));
            });
        });
}

void AllDeviceModel::storeDeviceList(AllDeviceListData data) {
    deviceList_ = std::move(data);
    publishDeviceList(false);
}

void AllDeviceModel::publishDeviceList(bool fromPush) {
    if (!deviceList_) return;
    listLoaded.emit(this, AllDeviceListLoadedEvent{deviceList_->desktopDevices, deviceList_->mobileDevices,
                                                   deviceList_->tvDevices, deviceList_->currentDeviceId, fromPush});
}

void AllDeviceModel::queryDeviceDetail(const std::string& deviceId) {
    if (deviceId.empty()) return;
    shared::business_api::queryDeviceDetail(
        deviceId, [weak = weak_from_this(), deviceId](const shared::business_api::QueryDeviceDetailResponse& reply) {
            auto model = weak.lock();
            if (!model) return;
            AllDeviceDetailInfoLoadedEvent event{succeeded(reply), deviceId, {}};
            if (event.success) {
                event.details.reserve(reply.details.size());
                for (const auto& [name, value] : reply.details) {
                    event.details.push_back({utils::string::utf8ToWide(name), utils::string::utf8ToWide(value)});
                }
            }
            model->post([event = std::move(event)](AllDeviceModel& self) { self.detailLoaded.emit(&self, event); });
        });
}

void AllDeviceModel::renameDevice(const AllDeviceRenameDeviceRequest& request) {
    if (request.deviceId.empty() || request.alias.empty()) return;
    std::string alias;
    if (!utils::string::wideToUtf8(request.alias, alias) || alias.empty()) {
        post([result = AllDeviceRenameDeviceResult{false, request.deviceId, request.alias}](AllDeviceModel& self) {
            self.renameFinished.emit(&self, result);
        });
        return;
    }
    shared::business_api::renameDevice(
        request.deviceId, alias,
        [weak = weak_from_this(), request](const shared::business_api::RenameDeviceResponse& reply) {
            auto model = weak.lock();
            if (!model) return;
            model->post([result = AllDeviceRenameDeviceResult{succeeded(reply), request.deviceId, request.alias}](
                            AllDeviceModel& self) { self.renameFinished.emit(&self, result); });
        });
}

void AllDeviceModel::removeDevice(const std::string& deviceId) {
    if (deviceId.empty()) return;
    shared::business_api::deleteDevice(
        deviceId, true, [weak = weak_from_this(), deviceId](const shared::business_api::CommonResponse& reply) {
            auto model = weak.lock();
            if (!model) return;
            model->post([result = AllDeviceRemoveDeviceResult{succeeded(reply), deviceId}](AllDeviceModel& self) {
                self.removeFinished.emit(&self, result);
            });
        });
}

void AllDeviceModel::clearDeviceList() {
    deviceList_.reset();
    ++generation_;
}

void AllDeviceModel::attachPush(std::weak_ptr<push::PushModel> push) {
    unsubscribePush();
    pushModel_ = std::move(push);
    subscribePush();
}

void AllDeviceModel::subscribePush() {
    if (pushSubscribed_) return;
    if (auto push = pushModel_.lock()) {
        push->deviceChanged.connect(pushSlot(this));
        pushSubscribed_ = true;
    }
}

void AllDeviceModel::unsubscribePush() {
    if (pushSubscribed_) {
        if (auto push = pushModel_.lock()) push->deviceChanged.disconnect(pushSlot(this));
    }
    pushSubscribed_ = false;
}

void AllDeviceModel::onDeviceChanged(const void*, const push::DeviceChangedEvent& event) {
    if (!deviceList_ || event.deviceId.empty()) return;
    bool removed = false;
    for (auto* group : {&deviceList_->desktopDevices, &deviceList_->mobileDevices, &deviceList_->tvDevices}) {
        const size_t before = group->size();
        std::erase_if(*group, [&](const AllDeviceInfo& info) { return info.deviceId == event.deviceId; });
        removed = removed || group->size() != before;
    }
    if (event.changeKind == push::DeviceChangeKind::Unbound) {
        if (removed) publishDeviceList(true);
        return;
    }
    std::vector<AllDeviceInfo>* group = groupOf(*deviceList_, event.platform);
    if (!group) {
        if (removed) publishDeviceList(true);
        return;
    }
    AllDeviceInfo info = toAllDeviceInfo(event.deviceId, event.alias, event.platform, event.controlledSupport,
                                         deviceList_->currentDeviceId);
    for (const auto& participant : event.participants) info.participantDeviceIds.push_back(participant.deviceId);
    group->push_back(std::move(info));
    publishDeviceList(true);
}

}  // namespace client_core::all_device
