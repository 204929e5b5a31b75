#include "client_core/homepage/my_device/model/my_device_records.h"

#include "client_core/push/push_events.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/string/string_utils.h"

namespace client_core::my_device {
namespace {

constexpr const char* kSecondScreen = "second_screen";

bool featureSupported(int32_t platform, const std::string& version, const char* feature) {
    return shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(platform, version, feature);
}

MyDeviceParticipant makeParticipant(const std::string& clientId, const std::string& deviceId, const std::string& alias,
                                    const std::string& controlMode, int32_t platform, int32_t userJoinType,
                                    int32_t controlledTime, std::time_t now) {
    MyDeviceParticipant participant;
    participant.clientId = clientId;
    participant.deviceId = deviceId;
    participant.alias = utils::string::utf8ToWide(alias);
    participant.controlMode = controlMode;
    participant.platform = platform;
    participant.userJoinType = userJoinType;
    participant.controlledTime = controlledTime;
    participant.controlledSince = controlledSinceOf(controlledTime, now);
    return participant;
}

}  // namespace

bool MyDeviceParticipant::operator==(const MyDeviceParticipant& other) const {
    return clientId == other.clientId && deviceId == other.deviceId && alias == other.alias &&
           controlMode == other.controlMode && platform == other.platform && userJoinType == other.userJoinType &&
           controlledTime == other.controlledTime;
}

int64_t elapsedSecondsSince(uint32_t start, int64_t now) {
    if (static_cast<int32_t>(start) < 0) return -1;
    return now - static_cast<int64_t>(start);
}

int64_t controlledSinceOf(int32_t controlledTime, std::time_t now) {
    return controlledTime < 0 ? -1 : static_cast<int64_t>(now) - controlledTime;
}

MyDeviceInfo toMyDeviceInfo(const shared::business_api::DeviceInfo& record, const std::string& currentDeviceId) {
    const std::time_t now = std::time(nullptr);
    MyDeviceInfo device;
    device.deviceId = record.device_id;
    device.alias = utils::string::utf8ToWide(record.alias);
    device.status = record.status;
    device.platform = record.platform;
    device.wallpaperUrl = record.wallpaper_url;
    device.versionName = record.version_name;
    device.supportWol = record.support_wol;
    device.controllable = record.controllable;
    device.controlledSupport = record.controlled_support;
    device.updateStartedAt = static_cast<int64_t>(record.update_started_at);
    device.isCurrentDevice = record.device_id == currentDeviceId;
    for (const auto& p : record.participants_info) {
        device.participants.push_back(makeParticipant(p.client_id, p.device_id, p.alias, p.control_mode, p.platform,
                                                      p.user_join_type, p.controlled_time, now));
    }
    return device;
}

MyDeviceInfo pushedDeviceInfo(const client_core::push::DeviceChangedEvent& event, const std::string& ownDeviceId) {
    const std::time_t now = std::time(nullptr);
    MyDeviceInfo device;
    device.deviceId = event.deviceId;
    device.alias = utils::string::utf8ToWide(event.alias);
    device.status = event.status;
    device.platform = event.platform;
    device.wallpaperUrl = event.wallpaperUrl;
    device.versionName = event.versionName;
    device.supportWol = event.supportWol;
    device.controllable = event.controllable;
    device.controlledSupport = event.controlledSupport;
    device.updateStartedAt = event.updateStartedAt < 1 ? 0 : event.updateStartedAt;
    device.isCurrentDevice = event.deviceId == ownDeviceId;
    for (const auto& p : event.participants) {
        device.participants.push_back(makeParticipant(p.clientId, p.deviceId, p.alias, p.controlMode, p.platform,
                                                      p.userJoinType, p.controlledTime, now));
    }
    return device;
}

void deriveDeviceFields(MyDeviceInfo& device, const std::string& currentDeviceId) {
    device.isCurrentDevice = device.deviceId == currentDeviceId;
    device.supportsFileTransferV4 = featureSupported(device.platform, device.versionName, "file_trans_v4");
    const std::time_t now = std::time(nullptr);
    for (auto& participant : device.participants) {
        if (participant.controlledSince < 0) participant.controlledSince = controlledSinceOf(participant.controlledTime, now);
    }
}

DeviceSnapshot makeDeviceSnapshot(const MyDeviceInfo& device, const std::string& localDeviceId) {
    DeviceSnapshot snapshot;
    snapshot.deviceId = device.deviceId;
    snapshot.alias = device.alias;
    snapshot.wallpaperUrl = device.wallpaperUrl;
    snapshot.versionName = device.versionName;
    snapshot.platform = device.platform;
    snapshot.controllable = device.controllable;
    snapshot.controlledSupport = device.controlledSupport;
    snapshot.supportWol = device.supportWol;
    snapshot.supportsFileTransferV4 = device.supportsFileTransferV4;
    snapshot.updateStartedAt = device.updateStartedAt;
    snapshot.localDeviceId = localDeviceId;
    bool controlledHere = false;
    for (const auto& p : device.participants) controlledHere |= !localDeviceId.empty() && p.deviceId == localDeviceId;
    snapshot.connectionState = !device.isOnline() ? DeviceConnectionState::Offline
                               : controlledHere  ? DeviceConnectionState::ControlledByThisDevice
                                                 : DeviceConnectionState::Online;
    snapshot.controlledByOthers = device.isOnline() && !device.participants.empty() &&
                                  snapshot.connectionState == DeviceConnectionState::Online;
    snapshot.secondScreen = !device.participants.empty() && device.participants.front().controlMode == kSecondScreen;
    snapshot.supportsPortMapping = featureSupported(device.platform, device.versionName, "port_mapping");
    snapshot.supportsRemoteCli = shared::feature_ability::FeatureAbilityConfig::instance(0).hasFeature(device.platform, "remote_connection_cli");
    snapshot.controlledByThisDevice = snapshot.connectionState == DeviceConnectionState::ControlledByThisDevice;
    const std::time_t now = std::time(nullptr);
    for (const auto& p : device.participants) {
        DeviceSnapshotParticipant out;
        out.deviceId = p.deviceId;
        out.alias = p.alias;
        out.platform = p.platform;
        out.joinType = (p.userJoinType == 1 || p.userJoinType == 2) ? p.userJoinType : 0;
        out.controlMode = p.controlMode;
        out.controlledSince = p.controlledSince >= 0 ? p.controlledSince : controlledSinceOf(p.controlledTime, now);
        snapshot.participants.push_back(std::move(out));
    }
    return snapshot;
}

}  // namespace client_core::my_device
