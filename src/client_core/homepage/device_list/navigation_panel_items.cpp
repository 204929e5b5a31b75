/*
 * Converts device-list records into side-panel entries, keeping their order, and appends one fixed
 * entry to each section. Both builders copy the connection state as a number and derive the busy
 * flag from it through isBusy; own devices also take active and offline from that number, while
 * cloud devices take active from their power state.
 */
#include "client_core/homepage/device_list/navigation_panel_items.h"

namespace client_core::navigation_panel {
namespace {

using cloud_device::CloudDeviceState;

// Equals HomeDeviceState::NotConnected, whose number the builders store in connectionState; the
// two must change together.
constexpr int32_t kOffline = 3;

// Busy: a session is being set up, runs, or the device is in use (0, 2, 4, 5, 6).
bool isBusy(int32_t connectionState) {
    // Of the HomeDeviceState values, ConnectedHere (0) and InUseByOthers (2) are busy, Available
    // (1) and NotConnected (3) are not. The cast turns a negative number into a large one, which
    // falls to the default.
    switch (static_cast<uint32_t>(connectionState)) {
        case 0:
        case 2:
        case 4:
        case 5:
        case 6:
            return true;
        default:
            return false;
    }
}

int32_t cloudStateGroup(CloudDeviceState state) {
    switch (state) {
        case CloudDeviceState::Booting:
        case CloudDeviceState::Running:
            return 1;
        case CloudDeviceState::Queue:
            return 2;
        case CloudDeviceState::QueueReady:
            return 3;
        default:
            return 0;
    }
}

HomeNavigationPanelItem fixedItem(HomeNavigationPanelItemKind kind, const char* id, int32_t entryType) {
    HomeNavigationPanelItem item;
    item.kind = kind;
    item.id = id;
    item.entryType = entryType;
    // State 1 is Available, so the entry is neither busy nor offline; its title stays empty.
    item.connectionState = 1;
    item.platform = 1;
    return item;
}

}  // namespace

std::vector<HomeNavigationPanelItem> buildMyDevicePanelItems(
    const std::vector<device_list::HomeDeviceListItem>& entries) {
    std::vector<HomeNavigationPanelItem> items;
    items.reserve(entries.size() + 1);
    for (const auto& entry : entries) {
        HomeNavigationPanelItem item;
        item.kind = HomeNavigationPanelItemKind::MyDevice;
        item.id = entry.deviceId;
        item.title = entry.name;
        item.connectionState = static_cast<int32_t>(entry.state);
        item.platform = entry.platform;
        // A device used by others has state 2, which makes it active and busy at once and not
        // offline.
        item.active = item.connectionState != kOffline;
        item.busy = isBusy(item.connectionState);
        item.secondScreen = entry.secondScreen;
        item.offline = item.connectionState == kOffline;
        items.push_back(std::move(item));
    }
    // Added even when there are no devices, so the section has at least this entry.
    items.push_back(fixedItem(HomeNavigationPanelItemKind::AllDevices, kAllDevicesItemId, 1));
    return items;
}

std::vector<HomeNavigationPanelItem> buildCloudDevicePanelItems(
    const std::vector<device_list::HomeCloudDeviceListItem>& entries) {
    std::vector<HomeNavigationPanelItem> items;
    items.reserve(entries.size() + 1);
    for (const auto& entry : entries) {
        HomeNavigationPanelItem item;
        item.kind = HomeNavigationPanelItemKind::CloudDevice;
        item.id = entry.deviceId;
        item.title = entry.name;
        item.connectionState = static_cast<int32_t>(entry.state);
        item.platform = kCloudDevicePlatform;
        item.cloudState = entry.cloudState;
        item.cloudStateGroup = cloudStateGroup(entry.cloudState);
        // A queued device is active whatever its connection state; QueueReady is group 3, so it is
        // not active and is marked by queueReady instead.
        item.active = item.cloudStateGroup == 1 || item.cloudStateGroup == 2;
        item.busy = isBusy(item.connectionState);
        item.queueReady = entry.cloudState == CloudDeviceState::QueueReady;
        items.push_back(std::move(item));
    }
    items.push_back(fixedItem(HomeNavigationPanelItemKind::CloudDeviceMarket, kCloudDeviceMarketItemId, 2));
    return items;
}

}  // namespace client_core::navigation_panel
