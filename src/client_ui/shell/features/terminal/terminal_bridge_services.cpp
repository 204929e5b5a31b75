#include "client_ui/shell/features/terminal/terminal_bridge_services.h"

#include <QX11Info>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/business/feature/feature_ability_config.h"

namespace client_ui::terminal {

TerminalIpcBridge::Services clientBridgeServices(client_core::ClientCore* core, TerminalHostRegistry* hosts) {
    TerminalIpcBridge::Services services;
    services.hosts = hosts;
    services.x11Available = QX11Info::isPlatformX11();
    client_core::model::ModelContext* context = core ? core->modelContext() : nullptr;
    if (!context) return services;
    services.connections = context->terminalConnections();
    std::weak_ptr<client_core::my_device::MyDeviceModel> devices = context->myDeviceModel();
    services.deviceFacts = [devices](const std::string& deviceId) -> std::optional<DeviceFacts> {
        const auto model = devices.lock();
        if (!model) return std::nullopt;
        const auto snapshot = model->deviceSnapshot(deviceId);
        if (!snapshot) return std::nullopt;
        return DeviceFacts{snapshot->platform, snapshot->versionName};
    };
    services.supportsTerminal = [](const DeviceFacts& facts) {
        return shared::feature_ability::FeatureAbilityConfig::instance(shared::feature_ability::FeatureAbilityConfig::kRoleControlled)
            .isFeatureSupported(facts.platform, facts.version, "remote_connection_cli");
    };
    return services;
}

}  // namespace client_ui::terminal
