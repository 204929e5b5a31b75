#pragma once

// The device as its page sees it: the my-device model's record joined with
// the channels this machine's own session to the device carries, and the
// summary of the people connected to it. Pure functions over values.

#include <cstdint>
#include <optional>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_core/homepage/my_device/model/my_device_records.h"

namespace client_core::device_detail {

// The channels of this machine's session to the device.
struct DeviceChannelFlags {
    bool desktop = false;
    bool fileTransfer = false;
    bool portMapping = false;
    bool terminal = false;
};

struct DeviceDetailDeviceState {
    // The model's record; selfConnected, occupied, secondScreen and the
    // participants are corrected when a stale self participation is dropped.
    my_device::DeviceSnapshot device;
    DeviceDetailStatus status = DeviceDetailStatus::Offline;
    DeviceChannelFlags channels;
    // When this machine was listed as connected but no local session
    // carries it: how many of its participant entries were removed.
    std::optional<int32_t> droppedSelfParticipants;

    bool offline() const { return status == DeviceDetailStatus::Offline; }
};

// `channels` is empty when the device has no live connection model. A
// device that lists this machine as connected without a local channel is
// shown as merely online, so the page never claims a session that does not
// exist.
DeviceDetailDeviceState withConnectionState(my_device::DeviceSnapshot snapshot,
                                            std::optional<DeviceChannelFlags> channels);

DeviceDetailControllerSummary makeControllerSummary(const my_device::DeviceSnapshot& snapshot);

}  // namespace client_core::device_detail
