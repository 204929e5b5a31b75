#pragma once

// The tools of a device page: their saved names, the default order, which
// tools a device gets and whether each can be used now. Pure functions; the
// feature configuration of controlled devices is passed in.

#include <string>
#include <string_view>
#include <vector>

#include "client_core/homepage/device_detail/presenter/device_detail_state.h"
#include "client_core/homepage/device_detail/presenter/device_detail_view.h"

namespace shared::feature_ability {
class FeatureAbilityConfig;
}

namespace client_core::device_detail {

// The first four tools listed are the page's own buttons.
inline constexpr size_t kToolsOnHome = 4;

// The name used in logs, feature look-ups and the saved order; empty for
// values outside the seven tools.
std::string_view toolText(DeviceDetailToolType type);
// The connection source of a tool's device upgrade; empty for view mode and
// wake-on-LAN.
std::string_view upgradeSource(DeviceDetailToolType type);

// File transfer, view mode, terminal, port mapping, wake, reboot, shutdown.
const DeviceDetailToolOrder& defaultToolOrder();
// Known names in their order, each tool once; the missing ones follow in
// the default order.
DeviceDetailToolOrder normalizeToolOrder(const std::vector<std::string>& names);
std::vector<std::string> toolTexts(const DeviceDetailToolOrder& order);

// Whether a device of `platform` offers the tool at all (its platform's
// feature list, not the device's version).
bool isToolPublished(shared::feature_ability::FeatureAbilityConfig& features, int32_t platform,
                     DeviceDetailToolType type);

struct DeviceDetailToolList {
    std::vector<DeviceDetailToolItem> items;
    bool showMore = false;  // more tools than the page's own buttons
};

// The published tools in `order`. While this machine is being controlled
// remotely only reboot and shutdown stay usable; wake-on-LAN is usable only
// while the device is offline.
DeviceDetailToolList buildToolItems(shared::feature_ability::FeatureAbilityConfig& features,
                                    const DeviceDetailDeviceState& state, const DeviceDetailToolOrder& order,
                                    bool controlledByRemote);

}  // namespace client_core::device_detail
