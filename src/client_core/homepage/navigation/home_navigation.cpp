#include "client_core/homepage/navigation/home_navigation.h"

#include <utility>

namespace client_core::navigation {

const char* logName(HomeNavigationKind kind) {
    switch (kind) {
        case HomeNavigationKind::DeviceDetail: return "device_detail";
        case HomeNavigationKind::CloudDeviceDetail: return "cloud_device_detail";
        case HomeNavigationKind::AllDevice: return "all_device";
        case HomeNavigationKind::CloudDeviceMarket: return "cloud_device_market";
        case HomeNavigationKind::RemoteAssist: return "remote_assist";
        case HomeNavigationKind::FavoriteDevice: return "favorite_device";
        case HomeNavigationKind::Settings: return "settings";
    }
    return "unknown";
}

const char* logName(HomeNavigationTrigger trigger) {
    switch (trigger) {
        case HomeNavigationTrigger::User: return "user";
        case HomeNavigationTrigger::Auto: return "auto";
        case HomeNavigationTrigger::ExternalRequest: return "external_request";
    }
    return "unknown";
}

HomeNavigationRequest makeHomeNavigationRequest(HomeNavigationRoute route, HomeNavigationTrigger trigger) {
    HomeNavigationRequest request;
    static_cast<HomeNavigationRoute&>(request) = std::move(route);
    request.trigger = trigger;
    return request;
}

HomeNavigationRequest makePanelItemRequest(int itemKind, const std::string& itemId,
                                           const HomeNavigationItemIds& ids) {
    constexpr int kAllDevicesItem = 1;
    HomeNavigationRoute route;
    route.originSection = kOriginMyDevices;
    if (itemKind == kAllDevicesItem) {
        route.kind = HomeNavigationKind::AllDevice;
        route.itemId = ids.allDeviceId.empty() ? itemId : ids.allDeviceId;
    } else {
        route.kind = HomeNavigationKind::DeviceDetail;
        route.deviceId = itemId;
    }
    return makeHomeNavigationRequest(std::move(route), HomeNavigationTrigger::User);
}

namespace {

HomeNavigationRoute pageRoute(HomeNavigationKind kind, const std::string& itemId, uint32_t origin) {
    return HomeNavigationRoute{kind, {}, itemId, origin};
}

HomeNavigationRoute detailRoute(HomeNavigationKind kind, const std::string& deviceId, uint32_t origin) {
    return HomeNavigationRoute{kind, deviceId, {}, origin};
}

}  // namespace

std::optional<HomeNavigationRoute> resolveNavigationRoute(HomeNavigationPanelSectionType section,
                                                          const std::string& itemId,
                                                          const HomeNavigationItemIds& ids, bool knownCloudDevice) {
    if (itemId.empty()) return std::nullopt;
    switch (section) {
        case HomeNavigationPanelSectionType::RemoteAssistance:
            if (itemId == ids.remoteAssistStartId) {
                return pageRoute(HomeNavigationKind::RemoteAssist, itemId, kOriginRemoteAssistance);
            }
            if (itemId == ids.remoteAssistFavoriteId) {
                return pageRoute(HomeNavigationKind::FavoriteDevice, itemId, kOriginRemoteAssistance);
            }
            return std::nullopt;
        case HomeNavigationPanelSectionType::CloudDevices:
            if (!knownCloudDevice && itemId != ids.cloudDeviceMarketId) return std::nullopt;
            if (itemId == ids.allDeviceId) return pageRoute(HomeNavigationKind::AllDevice, itemId, kOriginCloudDevices);
            if (itemId == ids.cloudDeviceMarketId) {
                return pageRoute(HomeNavigationKind::CloudDeviceMarket, itemId, kOriginCloudDevices);
            }
            return detailRoute(HomeNavigationKind::CloudDeviceDetail, itemId, kOriginCloudDevices);
        case HomeNavigationPanelSectionType::MyDevices:
            if (itemId == ids.allDeviceId) return pageRoute(HomeNavigationKind::AllDevice, itemId, kOriginMyDevices);
            return detailRoute(HomeNavigationKind::DeviceDetail, itemId, kOriginMyDevices);
    }
    return std::nullopt;
}

std::optional<HomeNavigationItemKey> resolveNavigationItemId(const HomeNavigationRoute& route,
                                                             const HomeNavigationItemIds& ids) {
    using Section = HomeNavigationPanelSectionType;
    switch (route.kind) {
        case HomeNavigationKind::DeviceDetail: return HomeNavigationItemKey{Section::MyDevices, route.deviceId};
        case HomeNavigationKind::CloudDeviceDetail: return HomeNavigationItemKey{Section::CloudDevices, route.deviceId};
        case HomeNavigationKind::AllDevice:
            return HomeNavigationItemKey{
                route.originSection == kOriginCloudDevices ? Section::CloudDevices : Section::MyDevices,
                ids.allDeviceId};
        case HomeNavigationKind::CloudDeviceMarket:
            return HomeNavigationItemKey{Section::CloudDevices, ids.cloudDeviceMarketId};
        case HomeNavigationKind::RemoteAssist:
            return HomeNavigationItemKey{Section::RemoteAssistance, ids.remoteAssistStartId};
        case HomeNavigationKind::FavoriteDevice:
            return HomeNavigationItemKey{Section::RemoteAssistance, ids.remoteAssistFavoriteId};
        case HomeNavigationKind::Settings: break;
    }
    return std::nullopt;
}

}  // namespace client_core::navigation
