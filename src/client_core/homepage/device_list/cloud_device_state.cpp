/*
 * Maps the backend's state text to a CloudDeviceState with one hash lookup in a table that is
 * filled on the first call and only read afterwards.
 */
#include "client_core/homepage/device_list/cloud_device_state.h"

#include <string>
#include <unordered_map>

namespace client_core::cloud_device {

CloudDeviceState parseCloudDeviceState(std::string_view text) {
    // A function-local static is built once even when first calls race.
    static const std::unordered_map<std::string_view, CloudDeviceState> table = {
        {"SHUTDOWN", CloudDeviceState::Shutdown}, {"BOOTING", CloudDeviceState::Booting},
        {"RUNNING", CloudDeviceState::Running},   {"STOPPING", CloudDeviceState::Stopping},
        {"QUEUE", CloudDeviceState::Queue},       {"QUEUE_READY", CloudDeviceState::QueueReady},
        {"DELETED", CloudDeviceState::Deleted},   {"EXPIRED", CloudDeviceState::Expired},
        {"MAINTAIN", CloudDeviceState::Maintain}, {"FAULT", CloudDeviceState::Fault},
    };
    // The string_view keys point at string literals, which live as long as the program, and
    // compare by content, so the caller's text need not outlive the call.
    auto found = table.find(text);
    return found == table.end() ? CloudDeviceState::Unknown : found->second;
}

}  // namespace client_core::cloud_device
