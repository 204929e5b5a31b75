#pragma once

// What the home window navigates to: a page kind with its device or
// side-panel item, what caused the navigation, and the side panel's fixed
// item ids. The free functions map side-panel items to routes and back.
// Pure values and functions; any thread.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace client_core::navigation_panel {

enum class HomeNavigationPanelSectionType : uint32_t { MyDevices = 0, CloudDevices = 1, RemoteAssistance = 2 };

}  // namespace client_core::navigation_panel

namespace client_core::navigation {

using navigation_panel::HomeNavigationPanelSectionType;

enum class HomeNavigationKind : uint32_t {
    DeviceDetail = 0,
    CloudDeviceDetail = 1,
    AllDevice = 2,
    CloudDeviceMarket = 3,
    RemoteAssist = 4,
    FavoriteDevice = 5,
    Settings = 6,
};

enum class HomeNavigationTrigger : uint32_t { User = 0, Auto = 1, ExternalRequest = 2 };

enum class HomeNavigationResult : uint32_t { Navigated = 0, Rejected = 1 };

// Log names; "unknown" for values outside the enumerations.
const char* logName(HomeNavigationKind kind);
const char* logName(HomeNavigationTrigger trigger);

// The side panel's section of a route, stored as section value + 1.
enum : uint32_t {
    kOriginNone = 0,
    kOriginMyDevices = 1,
    kOriginCloudDevices = 2,
    kOriginRemoteAssistance = 3,
};

struct HomeNavigationRoute {
    HomeNavigationKind kind = HomeNavigationKind::DeviceDetail;
    std::string deviceId;  // detail kinds only
    std::string itemId;    // list and page kinds only
    uint32_t originSection = kOriginNone;

    bool operator==(const HomeNavigationRoute&) const = default;
};

// Meant for the remote-assistance page; passed through, never stored.
struct RemoteAssistRouteArgs {
    std::string deviceCode;
    std::string verificationCode;
    bool flag = false;

    bool operator==(const RemoteAssistRouteArgs&) const = default;
};

struct HomeNavigationRequest : HomeNavigationRoute {
    HomeNavigationTrigger trigger = HomeNavigationTrigger::User;
    std::optional<RemoteAssistRouteArgs> remoteAssistArgs;
};

struct HomeNavigationItemIds {
    std::string allDeviceId = "allDeviceId";
    std::string cloudDeviceMarketId = "CloudDeviceMarketId";
    std::string remoteAssistStartId = "RemoteAssistantStartId";
    std::string remoteAssistFavoriteId = "RemoteAssistantFavoriteId";
};

struct HomeNavigationItemKey {
    HomeNavigationPanelSectionType section = HomeNavigationPanelSectionType::MyDevices;
    std::string itemId;

    bool operator==(const HomeNavigationItemKey&) const = default;
};

HomeNavigationRequest makeHomeNavigationRequest(HomeNavigationRoute route, HomeNavigationTrigger trigger);

// An item of the side panel's own-devices section: kind 1 is the
// all-devices entry, every other kind a device of its own.
HomeNavigationRequest makePanelItemRequest(int itemKind, const std::string& itemId,
                                           const HomeNavigationItemIds& ids);

// The route of an activated side-panel item; none for an item that leads
// nowhere.
std::optional<HomeNavigationRoute> resolveNavigationRoute(HomeNavigationPanelSectionType section,
                                                          const std::string& itemId,
                                                          const HomeNavigationItemIds& ids, bool knownCloudDevice);

// The side-panel item that shows a route; none for the settings page.
std::optional<HomeNavigationItemKey> resolveNavigationItemId(const HomeNavigationRoute& route,
                                                             const HomeNavigationItemIds& ids);

}  // namespace client_core::navigation
