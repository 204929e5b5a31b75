#include "client_core/homepage/device_detail/presenter/device_detail_tools.h"

#include <algorithm>
#include <array>

#include "shared/business/feature/feature_ability_config.h"

namespace client_core::device_detail {
namespace {

constexpr int32_t kPlatformWindows = 1;
constexpr int32_t kPlatformMacOs = 4;
constexpr int32_t kPlatformLinux = 8;

struct ToolRow {
    DeviceDetailToolType type;
    std::string_view text;
    std::string_view feature;  // empty: no feature look-up
    std::string_view upgradeSource;
};

constexpr std::array<ToolRow, 7> kTools = {{
    {DeviceDetailToolType::ViewMode, "view_mode", "", ""},
    {DeviceDetailToolType::FileTransfer, "file_transfer", "file_trans_v4", "file_transfer_upgrade"},
    {DeviceDetailToolType::PortMapping, "port_mapping", "port_mapping", "port_mapping_upgrade"},
    {DeviceDetailToolType::Terminal, "remote_connection_cli", "remote_connection_cli", "terminal_upgrade"},
    {DeviceDetailToolType::WakeOnLan, "wake_on_lan", "", ""},
    {DeviceDetailToolType::Reboot, "device_reboot", "device_reboot", "restart_upgrade"},
    {DeviceDetailToolType::Shutdown, "device_shutdown", "device_shutdown", "shutdown_upgrade"},
}};

const ToolRow* rowOf(DeviceDetailToolType type) {
    for (const ToolRow& row : kTools) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

bool isDesktopPlatform(int32_t platform) {
    return platform == kPlatformWindows || platform == kPlatformMacOs || platform == kPlatformLinux;
}

bool isEnabled(DeviceDetailToolType type, const DeviceDetailDeviceState& state, bool controlledByRemote) {
    const bool controllable = state.device.controllable;
    if (type == DeviceDetailToolType::WakeOnLan) return state.offline() && controllable;
    const bool survivesRemoteControl = type == DeviceDetailToolType::Reboot || type == DeviceDetailToolType::Shutdown;
    return !state.offline() && controllable && (!controlledByRemote || survivesRemoteControl);
}

}  // namespace

std::string_view toolText(DeviceDetailToolType type) {
    const ToolRow* row = rowOf(type);
    return row ? row->text : std::string_view();
}

std::string_view upgradeSource(DeviceDetailToolType type) {
    const ToolRow* row = rowOf(type);
    return row ? row->upgradeSource : std::string_view();
}

const DeviceDetailToolOrder& defaultToolOrder() {
    static const DeviceDetailToolOrder order = {
        DeviceDetailToolType::FileTransfer, DeviceDetailToolType::ViewMode,  DeviceDetailToolType::Terminal,
        DeviceDetailToolType::PortMapping,  DeviceDetailToolType::WakeOnLan, DeviceDetailToolType::Reboot,
        DeviceDetailToolType::Shutdown,
    };
    return order;
}

DeviceDetailToolOrder normalizeToolOrder(const std::vector<std::string>& names) {
    DeviceDetailToolOrder order;
    auto take = [&](DeviceDetailToolType type) {
        if (std::find(order.begin(), order.end(), type) == order.end()) order.push_back(type);
    };
    for (const std::string& name : names) {
        for (const ToolRow& row : kTools) {
            if (row.text == name) take(row.type);
        }
    }
    for (DeviceDetailToolType type : defaultToolOrder()) take(type);
    return order;
}

std::vector<std::string> toolTexts(const DeviceDetailToolOrder& order) {
    std::vector<std::string> texts;
    texts.reserve(order.size());
    for (DeviceDetailToolType type : order) texts.emplace_back(toolText(type));
    return texts;
}

bool isToolPublished(shared::feature_ability::FeatureAbilityConfig& features, int32_t platform,
                     DeviceDetailToolType type) {
    if (!isDesktopPlatform(platform)) return false;
    if (type == DeviceDetailToolType::ViewMode) return true;
    if (type == DeviceDetailToolType::WakeOnLan) return platform == kPlatformWindows || platform == kPlatformLinux;
    const ToolRow* row = rowOf(type);
    return row && features.hasFeature(platform, std::string(row->feature));
}

DeviceDetailToolList buildToolItems(shared::feature_ability::FeatureAbilityConfig& features,
                                    const DeviceDetailDeviceState& state, const DeviceDetailToolOrder& order,
                                    bool controlledByRemote) {
    DeviceDetailToolList list;
    for (DeviceDetailToolType type : order) {
        if (!isToolPublished(features, state.device.platform, type)) continue;
        DeviceDetailToolItem item;
        item.type = type;
        item.enabled = isEnabled(type, state, controlledByRemote);
        item.onHome = list.items.size() < kToolsOnHome;
        list.items.push_back(item);
    }
    list.showMore = list.items.size() > kToolsOnHome;
    return list;
}

}  // namespace client_core::device_detail
