#pragma once

// The entries of the side navigation panel's device sections, built from
// the home device-list data: one per own device followed by the entry that
// opens the all-devices page, and one per cloud device followed by the
// cloud-device market entry. The panel presenter rebuilds them for every new
// list and hands them to its view only when they differ from the last ones.
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "client_core/homepage/device_list/cloud_device_state.h"
#include "client_core/homepage/device_list/home_device_list_model.h"

namespace client_core::navigation_panel {

enum class HomeNavigationPanelItemKind : int32_t {
    MyDevice = 0,
    AllDevices = 1,
    CloudDevice = 2,
    CloudDeviceMarket = 3
};

inline constexpr const char* kAllDevicesItemId = "allDeviceId";
inline constexpr const char* kCloudDeviceMarketItemId = "CloudDeviceMarketId";
inline constexpr int32_t kCloudDevicePlatform = 51;

struct HomeNavigationPanelItem {
    HomeNavigationPanelItemKind kind = HomeNavigationPanelItemKind::MyDevice;
    std::string id;
    std::string title;
    int32_t entryType = 0;        // 0 device, 1 all devices, 2 market
    int32_t connectionState = 0;  // the list data's connection status
    int32_t platform = 0;
    cloud_device::CloudDeviceState cloudState = cloud_device::CloudDeviceState::Unknown;
    int32_t cloudStateGroup = 0;  // 1 booting or running, 2 queued, 3 queue ready, else 0
    bool active = false;
    bool busy = false;
    bool secondScreen = false;
    bool offline = false;
    bool queueReady = false;
    bool selected = false;
    std::string extraText;
    std::vector<uint8_t> extraData;

    bool operator==(const HomeNavigationPanelItem& other) const = default;
};

std::vector<HomeNavigationPanelItem> buildMyDevicePanelItems(
    const std::vector<device_list::HomeDeviceListItem>& entries);
std::vector<HomeNavigationPanelItem> buildCloudDevicePanelItems(
    const std::vector<device_list::HomeCloudDeviceListItem>& entries);

}  // namespace client_core::navigation_panel
