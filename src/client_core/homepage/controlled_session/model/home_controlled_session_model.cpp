#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/push/push_model.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::controlled_session {
namespace {

constexpr const char* kTag = "Client.Session";

auto pushSlot(HomeControlledSessionModel* model) {
    return utils::makeSignalSlot<const push::DeviceChangedEvent>(model, &HomeControlledSessionModel::onDeviceChanged);
}

auto listSlot(HomeControlledSessionModel* model) {
    return utils::makeSignalSlot<const my_device::MyDeviceDeviceListChangedEvent>(
        model, &HomeControlledSessionModel::onMyDeviceListChanged);
}

}  // namespace

HomeControlledSessionModel::~HomeControlledSessionModel() {
    detachMyDevice();
    detachPush();
}

void HomeControlledSessionModel::setDeviceIdProvider(std::function<std::string()> provider) {
    deviceIdProvider_ = std::move(provider);
}

void HomeControlledSessionModel::attachPush(std::weak_ptr<push::PushModel> push) {
    detachPush();
    if (auto live = push.lock()) {
        live->deviceChanged.connect(pushSlot(this));
        push_ = std::move(push);
    }
}

void HomeControlledSessionModel::detachPush() {
    if (auto live = push_.lock()) live->deviceChanged.disconnect(pushSlot(this));
    push_.reset();
}

void HomeControlledSessionModel::attachMyDevice(std::weak_ptr<my_device::MyDeviceModel> myDevice) {
    detachMyDevice();
    if (auto live = myDevice.lock()) {
        live->deviceListChangedSignal.connect(listSlot(this));
        myDevice_ = std::move(myDevice);
    }
}

void HomeControlledSessionModel::detachMyDevice() {
    if (auto live = myDevice_.lock()) live->deviceListChangedSignal.disconnect(listSlot(this));
    myDevice_.reset();
}

void HomeControlledSessionModel::applySession(std::optional<ControlledSessionInfo> next) {
    if (session_ == next) return;
    std::optional<ControlledSessionInfo> previous = std::move(session_);
    session_ = std::move(next);
    const ControlledSessionInfo& shown = session_ ? *session_ : *previous;
    ORVO_LOG_INFO(kTag) << "controlled_session_state result=changed connected=" << (session_ ? 1 : 0)
                        << " user_join_type=" << shown.userJoinType
                        << " has_control_mode=" << (shown.controlMode.empty() ? 0 : 1)
                        << " platform=" << shown.platform;
    connectionChanged.emit(this, HomeControlledSessionConnectionChangedEvent{std::move(previous), session_});
}

void HomeControlledSessionModel::onDeviceChanged(const void*, const push::DeviceChangedEvent& event) {
    if (event.changeKind != push::DeviceChangeKind::InfoChanged) return;
    const std::string machineId = deviceIdProvider_ ? deviceIdProvider_() : std::string();
    if (machineId.empty()) return;
    if (machineId != kGuestAnonymousDeviceId && event.deviceId != machineId) return;
    if (event.participants.empty()) {
        applySession(std::nullopt);
        return;
    }
    const auto& first = event.participants.front();
    applySession(ControlledSessionInfo{first.deviceId, first.alias, first.platform, first.controlMode,
                                       first.userJoinType, first.controlledTime});
}

void HomeControlledSessionModel::onMyDeviceListChanged(const void*,
                                                       const my_device::MyDeviceDeviceListChangedEvent& event) {
    if (event.localDeviceId.empty()) return;
    for (const auto& device : event.devices) {
        if (device.deviceId != event.localDeviceId) continue;
        if (device.participants.empty()) {
            applySession(std::nullopt);
            return;
        }
        const auto& first = device.participants.front();
        applySession(ControlledSessionInfo{first.deviceId, utils::string::wideToUtf8(first.alias), first.platform,
                                           first.controlMode, first.userJoinType, first.controlledTime});
        return;
    }
}

}  // namespace client_core::controlled_session
