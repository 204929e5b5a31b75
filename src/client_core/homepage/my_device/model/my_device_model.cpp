#include "client_core/homepage/my_device/model/my_device_model.h"

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::my_device {
namespace {

constexpr const char* kTag = "Client.Device";

}  // namespace

MyDeviceModel::DeviceListRequester makeDeviceListRequester() {
    return [](std::function<void(MyDeviceListResult)> done) {
        shared::business_api::queryControlledDeviceList(
            [done](const shared::business_api::QueryDeviceListResponse& reply) {
                MyDeviceListResult result;
                result.errorCode = shared::business_api::resultCode(reply);
                result.success = result.errorCode == 0;
                result.message = utils::string::utf8ToWide(reply.msg);
                if (result.success) {
                    result.currentDeviceId = reply.current_device_id;
                    for (const auto* group : {&reply.desktop_devices, &reply.mobile_devices, &reply.tv_devices}) {
                        for (const auto& record : *group) {
                            result.devices.push_back(toMyDeviceInfo(record, reply.current_device_id));
                        }
                    }
                }
                if (done) done(std::move(result));
            });
    };
}

MyDeviceModel::DeviceInfoRequester makeDeviceInfoRequester() {
    return [](const std::string& deviceId, std::function<void(MyDeviceInfoResult)> done) {
        shared::business_api::queryDeviceInfo(deviceId,
                                              [done](const shared::business_api::QueryDeviceInfoResponse& reply) {
                                                  MyDeviceInfoResult result;
                                                  result.errorCode = shared::business_api::resultCode(reply);
                                                  if (result.errorCode == 0) {
                                                      result.ok = reply.my_binded_device.has_value();
                                                      if (result.ok)
                                                          result.device = toMyDeviceInfo(*reply.my_binded_device, {});
                                                  }
                                                  if (done) done(std::move(result));
                                              });
    };
}

MyDeviceModel::MyDeviceModel() : MyDeviceModel(makeDeviceListRequester(), makeDeviceInfoRequester()) {}

MyDeviceModel::MyDeviceModel(DeviceListRequester listRequester, DeviceInfoRequester infoRequester,
                             MyDeviceToolOrderRequestEnvironment toolOrderRequests, WakeDeviceRequester wakeRequester,
                             WakeDeviceRuntimeEnvironment wakeEnvironment)
    : listRequester_(std::move(listRequester)),
      deviceInfoRequester_(std::move(infoRequester)),
      wakeDeviceRequester_(std::move(wakeRequester)),
      toolOrderRequests_(std::move(toolOrderRequests)) {
    // The runtime calls back on the main thread while the model lives (the
    // model owns it), so a plain pointer is safe here.
    wakeEnvironment.onWaitTimedOut = [this, given = std::move(wakeEnvironment.onWaitTimedOut)](const std::string& id) {
        if (given) given(id);
        onWakeWaitTimedOut(id);
    };
    wakeRuntime_ = std::make_unique<WakeDeviceRuntime>(std::move(wakeEnvironment));
}

MyDeviceModel::~MyDeviceModel() {
    unsubscribePush();
    wakeRuntime_->clear();
}

// --- Lifecycle ---

void MyDeviceModel::start() {
    auto* core = ClientCore::instance();
    auto login = core && core->modelContext() ? core->modelContext()->loginModel() : nullptr;
    std::string key;
    if (login) {
        key = login->userId();
        if (key.empty()) key = login->uuid();
    }
    start(key);
}

void MyDeviceModel::start(const std::string& userKey) {
    if (started_ && userKey != userKey_) reset();
    if (!started_) {
        userKey_ = userKey;
        started_ = true;
        subscribePush();
    }
    if (listQueryState_ != MyDeviceQueryState::Loaded && !deviceListRequestInFlight_) requestDeviceList();
}

void MyDeviceModel::reset() {
    unsubscribePush();
    wakeRuntime_->clear();
    hasDeviceList_ = false;
    started_ = false;
    deviceListRequestInFlight_ = false;
    listQueryState_ = MyDeviceQueryState::Idle;
    ownDeviceId_.clear();
    userKey_.clear();
    devices_.clear();
    toolOrderCache_.clear();
    toolOrderRevisions_.clear();
    deviceInfoRequestsInFlight_.clear();
    deviceRemovals_.clear();
    toolOrderSavesInFlight_.clear();
    ++generation_;
    publishDeviceListChanged();
}

void MyDeviceModel::setPushModel(std::weak_ptr<push::PushModel> pushModel) {
    unsubscribePush();
    pushModel_ = std::move(pushModel);
    if (started_) subscribePush();
}

void MyDeviceModel::subscribePush() {
    if (pushSubscribed_) return;
    auto push = pushModel_.lock();
    if (!push) return;
    push->deviceChanged.connect(
        utils::makeSignalSlot<const push::DeviceChangedEvent>(this, &MyDeviceModel::onDeviceChanged));
    push->devicePreferencesChanged.connect(utils::makeSignalSlot<const push::DevicePreferencesChangedEvent>(
        this, &MyDeviceModel::onDevicePreferencesChanged));
    pushSubscribed_ = true;
}

void MyDeviceModel::unsubscribePush() {
    if (!pushSubscribed_) return;
    if (auto push = pushModel_.lock()) {
        push->deviceChanged.disconnect(
            utils::makeSignalSlot<const push::DeviceChangedEvent>(this, &MyDeviceModel::onDeviceChanged));
        push->devicePreferencesChanged.disconnect(utils::makeSignalSlot<const push::DevicePreferencesChangedEvent>(
            this, &MyDeviceModel::onDevicePreferencesChanged));
    }
    pushSubscribed_ = false;
}

void MyDeviceModel::postLatest(std::function<void(MyDeviceModel&)> task) {
    auto* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask([weak = weak_from_this(), task = std::move(task)] {
        if (auto model = weak.lock()) task(*model);
    });
}

void MyDeviceModel::postForGeneration(uint64_t generation, std::function<void(MyDeviceModel&)> task) {
    postLatest([generation, task = std::move(task)](MyDeviceModel& self) {
        if (self.generation_ == generation) task(self);
    });
}

// --- Device list ---

void MyDeviceModel::requestDeviceList() {
    deviceListRequestInFlight_ = true;
    listQueryState_ = MyDeviceQueryState::Querying;
    if (!listRequester_) return;
    const uint64_t generation = generation_;
    listRequester_([weak = weak_from_this(), generation](MyDeviceListResult result) {
        auto model = weak.lock();
        if (!model) return;
        model->postForGeneration(generation,
                                 [result = std::move(result)](MyDeviceModel& self) { self.applyDeviceList(result); });
    });
}

void MyDeviceModel::requestDeviceListIfNeeded() {
    if (started_ && listQueryState_ != MyDeviceQueryState::Loaded && !deviceListRequestInFlight_) requestDeviceList();
}

void MyDeviceModel::refreshDeviceList() {
    if (started_ && !deviceListRequestInFlight_) requestDeviceList();
}

bool MyDeviceModel::listUnchanged(const std::map<std::string, MyDeviceInfo>& fresh,
                                  const std::string& currentDeviceId) const {
    return hasDeviceList_ && ownDeviceId_ == currentDeviceId && fresh == devices_;
}

void MyDeviceModel::applyDeviceList(const MyDeviceListResult& result) {
    deviceListRequestInFlight_ = false;
    if (!result.success) {
        listQueryState_ = MyDeviceQueryState::Failed;
        ORVO_LOG_WARN(kTag) << "my_device_query result=failed error_code=" << result.errorCode;
        queryFinishedSignal.emit(this, MyDeviceQueryFinishedEvent{3, false, result.errorCode, result.message});
        return;
    }
    std::map<std::string, MyDeviceInfo> fresh;
    for (MyDeviceInfo device : result.devices) {
        if (device.deviceId.empty()) continue;
        deriveDeviceFields(device, result.currentDeviceId);
        fresh[device.deviceId] = std::move(device);
    }
    const bool changed = !listUnchanged(fresh, result.currentDeviceId);
    std::vector<std::pair<std::optional<MyDeviceInfo>, MyDeviceInfo>> changes;
    if (changed) {
        for (const auto& [id, device] : fresh) {
            auto old = devices_.find(id);
            if (old != devices_.end() && old->second == device) continue;
            changes.emplace_back(old == devices_.end() ? std::nullopt : std::optional(old->second), device);
        }
    }
    std::vector<std::string> gone;
    for (const auto& [id, device] : devices_) {
        if (!fresh.count(id)) gone.push_back(id);
    }
    ownDeviceId_ = result.currentDeviceId;
    devices_ = std::move(fresh);
    for (const auto& id : gone) {
        wakeRuntime_->removeSession(id);
        noteDeviceLeft(id);
    }
    for (const auto& [id, device] : devices_) reportToWakeRuntime(device);
    listQueryState_ = MyDeviceQueryState::Loaded;
    hasDeviceList_ = true;
    ORVO_LOG_INFO(kTag) << "my_device_query result=completed device_count=" << devices_.size()
                        << " list_changed=" << changed;
    if (changed) publishDeviceListChanged();
    for (const auto& [previous, current] : changes) publishDeviceChanged(current, 0, 0, previous);
    queryFinishedSignal.emit(this, MyDeviceQueryFinishedEvent{2, true, 0, {}});
}

// --- Single devices ---

MyDeviceModel::Upsert MyDeviceModel::upsertDevice(MyDeviceInfo device, int32_t changeKind, int32_t pushed) {
    deriveDeviceFields(device, ownDeviceId_);
    auto old = devices_.find(device.deviceId);
    std::optional<MyDeviceInfo> previous;
    if (old != devices_.end()) {
        if (old->second == device) return Upsert::Unchanged;
        previous = old->second;
    }
    devices_[device.deviceId] = device;
    reportToWakeRuntime(device);
    publishDeviceChanged(device, changeKind, pushed, previous);
    publishDeviceListChanged();
    return Upsert::Changed;
}

bool MyDeviceModel::refreshDevice(const std::string& deviceId) {
    if (!started_ || deviceId.empty() || !deviceInfoRequester_) {
        ORVO_LOG_WARN(kTag) << "my_device_info_query result=rejected reason=context_unavailable started=" << started_
                            << " device_present=" << !deviceId.empty()
                            << " requester_available=" << static_cast<bool>(deviceInfoRequester_);
        return false;
    }
    if (!deviceInfoRequestsInFlight_.insert(deviceId).second) {
        ORVO_LOG_INFO(kTag) << "my_device_info_query result=ignored reason=request_in_progress";
        return false;
    }
    ORVO_LOG_INFO(kTag) << "my_device_info_query result=requested device_cached=" << devices_.count(deviceId);
    const uint64_t generation = generation_;
    const uint64_t removals = deviceRemovalCount(deviceId);
    deviceInfoRequester_(deviceId,
                         [weak = weak_from_this(), generation, deviceId, removals](MyDeviceInfoResult result) {
                             auto model = weak.lock();
                             if (!model) return;
                             model->postForGeneration(generation, [deviceId, removals, result = std::move(result)](
                                                                      MyDeviceModel& self) {
                                 self.applyDeviceInfo(deviceId, removals, result);
                             });
                         });
    return true;
}

uint64_t MyDeviceModel::deviceRemovalCount(const std::string& deviceId) const {
    auto found = deviceRemovals_.find(deviceId);
    return found == deviceRemovals_.end() ? 0 : found->second;
}

void MyDeviceModel::noteDeviceLeft(const std::string& deviceId) {
    if (deviceInfoRequestsInFlight_.count(deviceId)) ++deviceRemovals_[deviceId];
}

void MyDeviceModel::applyDeviceInfo(const std::string& deviceId, uint64_t removals, const MyDeviceInfoResult& result) {
    deviceInfoRequestsInFlight_.erase(deviceId);
    if (removals != deviceRemovalCount(deviceId)) {
        ORVO_LOG_INFO(kTag) << "my_device_info_query result=ignored reason=device_removed cache_preserved=1";
        return;
    }
    if (!result.ok || !result.device) {
        ORVO_LOG_WARN(kTag) << "my_device_info_query result=failed reason=request_failed error_code="
                            << result.errorCode << " response_device_present=" << result.device.has_value()
                            << " cache_preserved=1";
        return;
    }
    if (result.device->deviceId != deviceId) {
        ORVO_LOG_ERROR(kTag) << "my_device_info_query result=failed reason=device_mismatch cache_preserved=1";
        return;
    }
    const bool changed = upsertDevice(*result.device, 0, 0) == Upsert::Changed;
    ORVO_LOG_INFO(kTag) << "my_device_info_query result=completed cache_changed=" << changed;
}

// --- Pushed changes ---

void MyDeviceModel::onDeviceChanged(const void*, const push::DeviceChangedEvent& event) {
    const MyDeviceInfo device = pushedDeviceInfo(event, ownDeviceId_);
    if (!started_ || device.deviceId.empty()) return;
    switch (event.changeKind) {
        case push::DeviceChangeKind::Unknown:
        case push::DeviceChangeKind::Bound:
        case push::DeviceChangeKind::InfoChanged:
            upsertDevice(device, static_cast<int32_t>(event.changeKind), 1);
            break;
        case push::DeviceChangeKind::Unbound:
            removeDeviceLocally(device, true);
            break;
    }
    const bool idle = listQueryState_ == MyDeviceQueryState::Idle || listQueryState_ == MyDeviceQueryState::Failed;
    if (started_ && idle && !deviceListRequestInFlight_) requestDeviceList();
}

void MyDeviceModel::onDevicePreferencesChanged(const void*, const push::DevicePreferencesChangedEvent& event) {
    applyPushedToolOrder(event);
}

void MyDeviceModel::removeDeviceLocally(const MyDeviceInfo& device, bool pushed) {
    const bool removed = removeStoredToolOrder(device.deviceId);
    if (removed) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_cleanup result=success device_present=" << !device.deviceId.empty();
    } else {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cleanup result=failed device_present=" << !device.deviceId.empty();
    }
    wakeRuntime_->removeSession(device.deviceId);
    devices_.erase(device.deviceId);
    toolOrderCache_.erase(device.deviceId);
    toolOrderSavesInFlight_.erase(device.deviceId);
    ++toolOrderRevisions_[device.deviceId];  // a query sent before is about the device that left
    noteDeviceLeft(device.deviceId);
    deviceRemovedSignal.emit(this, MyDeviceRemovedEvent{device.deviceId, device, pushed ? 1 : 0});
    publishDeviceListChanged();
}

// --- Publication and accessors ---

void MyDeviceModel::publishDeviceListChanged() {
    deviceListChangedSignal.emit(this, MyDeviceDeviceListChangedEvent{ownDeviceId_, deviceList()});
}

void MyDeviceModel::publishDeviceChanged(const MyDeviceInfo& device, int32_t changeKind, int32_t pushed,
                                         const std::optional<MyDeviceInfo>& previous) {
    deviceChangedSignal.emit(this, MyDeviceChangedEvent{device, changeKind, pushed, previous});
}

std::vector<MyDeviceInfo> MyDeviceModel::deviceList() const {
    std::vector<MyDeviceInfo> list;
    list.reserve(devices_.size());
    for (const auto& [id, device] : devices_) list.push_back(device);
    return list;
}

std::optional<MyDeviceInfo> MyDeviceModel::findDevice(const std::string& deviceId) const {
    auto found = devices_.find(deviceId);
    return found == devices_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<DeviceSnapshot> MyDeviceModel::deviceSnapshot(const std::string& deviceId) const {
    auto found = devices_.find(deviceId);
    if (found == devices_.end()) return std::nullopt;
    DeviceSnapshot snapshot = makeDeviceSnapshot(found->second, ownDeviceId_);
    wakeRuntime_->fillSnapshot(deviceId, &snapshot);
    return snapshot;
}

void MyDeviceModel::reportToWakeRuntime(const MyDeviceInfo& device) {
    wakeRuntime_->updateDevice(device, device.isOnline(), device.supportWol);
}

}  // namespace client_core::my_device
