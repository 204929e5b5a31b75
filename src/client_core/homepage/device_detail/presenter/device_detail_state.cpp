#include "client_core/homepage/device_detail/presenter/device_detail_state.h"

#include <algorithm>
#include <utility>

namespace client_core::device_detail {
namespace {

constexpr const char* kSecondScreen = "second_screen";
constexpr int32_t kPlatformCloudPc = 51;
constexpr int32_t kJoinTypeKind2 = 2;

int32_t dropSelfParticipation(my_device::DeviceSnapshot& device) {
    auto& participants = device.participants;
    const size_t before = participants.size();
    if (!device.localDeviceId.empty()) {
        std::erase_if(participants, [&](const auto& p) { return p.deviceId == device.localDeviceId; });
    }
    device.controlledByThisDevice = false;
    device.controlledByOthers = !participants.empty();
    device.secondScreen = std::any_of(participants.begin(), participants.end(),
                                      [](const auto& p) { return p.controlMode == kSecondScreen; });
    device.connectionState = my_device::DeviceConnectionState::Online;
    return static_cast<int32_t>(before - participants.size());
}

DeviceDetailStatus statusOf(my_device::DeviceConnectionState state) {
    switch (state) {
        case my_device::DeviceConnectionState::Online:
            return DeviceDetailStatus::Online;
        case my_device::DeviceConnectionState::ControlledByThisDevice:
            return DeviceDetailStatus::DesktopConnected;
        default:
            return DeviceDetailStatus::Offline;
    }
}

std::optional<DeviceDetailStatus> statusOfChannels(const DeviceChannelFlags& channels) {
    if (channels.desktop) return DeviceDetailStatus::DesktopConnected;
    if (channels.fileTransfer) return DeviceDetailStatus::FileTransferConnected;
    if (channels.portMapping) return DeviceDetailStatus::PortMappingConnected;
    if (channels.terminal) return DeviceDetailStatus::TerminalConnected;
    return std::nullopt;
}

}  // namespace

DeviceDetailDeviceState withConnectionState(my_device::DeviceSnapshot snapshot,
                                            std::optional<DeviceChannelFlags> channels) {
    DeviceDetailDeviceState state;
    state.device = std::move(snapshot);
    state.status = statusOf(state.device.connectionState);
    const bool selfConnected = state.device.controlledByThisDevice;
    if (channels) {
        state.channels = *channels;
        if (selfConnected) {
            if (auto refined = statusOfChannels(*channels)) {
                state.status = *refined;
            } else {
                state.droppedSelfParticipants = dropSelfParticipation(state.device);
            }
        }
    } else if (selfConnected && state.status == DeviceDetailStatus::DesktopConnected) {
        state.droppedSelfParticipants = dropSelfParticipation(state.device);
    }
    if (state.droppedSelfParticipants) state.status = DeviceDetailStatus::Online;
    return state;
}

DeviceDetailControllerSummary makeControllerSummary(const my_device::DeviceSnapshot& snapshot) {
    DeviceDetailControllerSummary summary;
    summary.notCloudPc = snapshot.platform != kPlatformCloudPc;
    bool anySelf = false;
    bool anySecondScreen = false;
    for (const auto& p : snapshot.participants) {
        DeviceDetailControllerEntry entry;
        entry.deviceId = p.deviceId;
        entry.name = p.alias;
        entry.platform = p.platform;
        entry.joinType = p.joinType;
        entry.isKind2 = p.joinType == kJoinTypeKind2;
        entry.isSelf = !snapshot.localDeviceId.empty() && p.deviceId == snapshot.localDeviceId;
        entry.isSecondScreen = p.controlMode == kSecondScreen;
        entry.controlledSince = p.controlledSince;
        (entry.isKind2 ? summary.kind2Count : summary.otherCount)++;
        anySelf |= entry.isSelf;
        anySecondScreen |= entry.isSecondScreen;
        summary.entries.push_back(std::move(entry));
    }
    summary.entryCount = static_cast<int32_t>(summary.entries.size());
    summary.hasControllers = summary.entryCount > 0;
    if (!summary.hasControllers) {
        summary.kind = 0;
    } else if (summary.kind2Count > 0) {
        summary.kind = 1;
    } else if (anySelf) {
        summary.kind = 2;
    } else if (anySecondScreen) {
        summary.kind = 3;
    } else {
        summary.kind = 4;
    }
    return summary;
}

}  // namespace client_core::device_detail
