// The device page's tools: the stored order and its saving, running a
// tool, the device actions behind the tools and the upgrade of a device
// whose version is too old for a tool.

#include <set>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"
#include "client_core/homepage/device_detail/presenter/device_detail_tools.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::device_detail {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr const char* kHomeMenuSource = "home_menu";
constexpr const char* kHomePageSource = "home_page";
constexpr int32_t kNetworkFailureCode = -1;
constexpr int32_t kPlatformWindows = 1;
constexpr int32_t kPlatformMacOs = 4;
constexpr int32_t kPlatformLinux = 8;

shared::feature_ability::FeatureAbilityConfig& features() {
    return shared::feature_ability::FeatureAbilityConfig::instance(
        shared::feature_ability::FeatureAbilityConfig::kRoleControlled);
}

bool featureSupported(const my_device::DeviceSnapshot& device, const char* feature) {
    return features().isFeatureSupported(device.platform, device.versionName, feature);
}

bool canBeUpgraded(const my_device::DeviceSnapshot& device) {
    return !device.versionName.empty() && featureSupported(device, "controlled_update");
}

homeframe::HomeFrameDeviceControlRequest controlRequest(const std::string& deviceId, std::string mode) {
    homeframe::HomeFrameDeviceControlRequest request;
    request.deviceId = deviceId;
    request.source = std::move(mode);
    return request;
}

}  // namespace

void DeviceDetailPresenter::loadToolOrder() {
    toolOrder_ = defaultToolOrder();
    if (!myDeviceModel_ || deviceId_.empty()) return;
    if (auto stored = myDeviceModel_->toolOrder(deviceId_)) {
        toolOrder_ = normalizeToolOrder(*stored);
        ORVO_LOG_INFO(kTag) << "device_tool_order_load result=cached stored_count=" << stored->size()
                            << " normalized_count=" << toolOrder_.size();
    } else {
        ORVO_LOG_INFO(kTag) << "device_tool_order_load result=default tool_count=" << toolOrder_.size();
    }
}

void DeviceDetailPresenter::onMyDeviceToolOrderChanged(const my_device::MyDeviceToolOrderChangedEvent& event) {
    if (!isMyDevice(event.deviceId)) return;
    toolOrder_ = normalizeToolOrder(event.tools);
    ORVO_LOG_INFO(kTag) << "device_tool_order_refresh result=applied received_count=" << event.tools.size()
                        << " normalized_count=" << toolOrder_.size() << " editing_reset=" << (view_ != nullptr);
    renderedState_.reset();
    if (view_) view_->resetToolOrderEditing();
    renderToolState();
}

void DeviceDetailPresenter::saveToolOrder(const std::string& deviceId, const DeviceDetailToolOrder& order) {
    if (deviceId != deviceId_ || !snapshot_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=rejected reason=context_changed requested_count="
                            << order.size() << " snapshot_available=" << snapshot_.has_value();
        if (view_) view_->resetToolOrderEditing();
        return;
    }
    if (!myDeviceModel_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=failed reason=model_unavailable requested_count="
                            << order.size();
        if (view_) view_->finishToolOrderSave(2);
        return;
    }
    const DeviceDetailDeviceState state = deviceState();
    std::set<DeviceDetailToolType> expected;
    for (DeviceDetailToolType type : toolOrder_) {
        if (isToolPublished(features(), state.device.platform, type)) expected.insert(type);
    }
    const std::set<DeviceDetailToolType> requested(order.begin(), order.end());
    if (order.size() != expected.size() || requested.size() != order.size() || requested != expected) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=rejected reason=tool_set_changed requested_count="
                            << order.size() << " expected_count=" << expected.size()
                            << " unique_count=" << requested.size();
        if (view_) view_->resetToolOrderEditing();
        renderedState_.reset();
        renderToolState();
        return;
    }
    if (myDeviceModel_->saveDeviceToolOrder(deviceId_, toolTexts(order))) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_save result=dispatched visible_count=" << order.size();
        return;
    }
    ORVO_LOG_WARN(kTag) << "device_tool_order_save result=failed reason=request_rejected requested_count="
                        << order.size();
    if (view_) view_->finishToolOrderSave(2);
}

void DeviceDetailPresenter::onToolOrderSaveFinished(const my_device::MyDeviceRequestFinishedEvent& event) {
    // A success is followed by the model's tool-order event.
    if (event.success) return;
    const bool network = event.code == kNetworkFailureCode;
    ORVO_LOG_WARN(kTag) << "device_tool_order_save_feedback result=shown code=" << event.code
                        << " error_type=" << (network ? "network" : "other") << " draft_preserved=1";
    view_->finishToolOrderSave(network ? 1 : 2);
}

void DeviceDetailPresenter::runTool(const DeviceToolRequest& request) {
    const std::string_view tool = toolText(request.type);
    if (!isMyDevice(request.deviceId) || !snapshot_) {
        ORVO_LOG_WARN(kTag) << "device_tool_action result=rejected tool=" << tool
                            << " reason=context_unavailable device_present=" << !request.deviceId.empty()
                            << " snapshot_available=" << snapshot_.has_value();
        return;
    }
    const DeviceDetailDeviceState state = deviceState();
    const auto items = buildToolItems(features(), state, toolOrder_, controlledByRemote()).items;
    const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.type == request.type; });
    if (item == items.end() || !item->enabled) {
        ORVO_LOG_WARN(kTag) << "device_tool_action result=rejected tool=" << tool
                            << " reason=" << (item == items.end() ? "not_published" : "disabled");
        return;
    }
    ORVO_LOG_INFO(kTag) << "device_tool_action result=accepted tool=" << tool;
    switch (request.type) {
        case DeviceDetailToolType::ViewMode: {
            if (!homeFrameModel_) {
                ORVO_LOG_WARN(kTag) << "view_mode_entry result=skipped reason=home_frame_model_unavailable";
                return;
            }
            auto control = controlRequest(deviceId_, "view_mode");
            control.viewModeEntry = true;
            homeFrameModel_->requestDeviceControl(control);
            ORVO_LOG_INFO(kTag) << "view_mode_entry result=dispatched source=device_detail";
            return;
        }
        case DeviceDetailToolType::FileTransfer:
            shared::reporting::reportFields("click_file_transfer_newUI");
            openFileTransfer(state);
            return;
        case DeviceDetailToolType::PortMapping:
            performDeviceAction(kDeviceActionPortMapping);
            return;
        case DeviceDetailToolType::Terminal:
            performDeviceAction(kDeviceActionTerminal);
            return;
        case DeviceDetailToolType::WakeOnLan:
            if (state.device.supportWol) {
                wakeDevice(deviceId_);
            } else {
                performDeviceAction(kDeviceActionOfflineGuide);
            }
            return;
        case DeviceDetailToolType::Reboot:
            performDeviceAction(kDeviceActionReboot);
            return;
        case DeviceDetailToolType::Shutdown:
            performDeviceAction(kDeviceActionShutdown);
            return;
    }
}

void DeviceDetailPresenter::openFileTransfer(const DeviceDetailDeviceState& state) {
    const my_device::DeviceSnapshot& d = state.device;
    if (!d.supportsFileTransferV4) {
        blockToolForPeerVersion(DeviceDetailToolType::FileTransfer);
        return;
    }
    // The home frame asks before taking over a device that another machine
    // controls; a question here as well would ask the user twice.
    openFileTransferWindow();
}

bool DeviceDetailPresenter::askTakeOverFirst(const my_device::DeviceSnapshot& d, DeviceActionConfirmKind occupied,
                                             DeviceActionConfirmKind secondScreen, const char* source) {
    // Taking over ends the other controller's session (or the second
    // screen), so the user confirms that first.
    if (!view_ || !d.controlledByOthers) return false;
    DeviceActionConfirmRequest confirm;
    confirm.deviceId = deviceId_;
    confirm.kind = d.secondScreen ? secondScreen : occupied;
    confirm.source = source;
    view_->showActionConfirm(confirm);
    return true;
}

void DeviceDetailPresenter::openFileTransferWindow() {
    if (homeFrameModel_) {
        homeFrameModel_->openFileTransferWindow(
            {homeframe::HomeFrameDeviceKind::MyDevice, deviceId_, std::string(kHomePageSource), false});
    }
}

void DeviceDetailPresenter::performDeviceAction(uint32_t code) {
    switch (code) {
        case kDeviceActionRefresh:
            refreshDevice();
            return;
        case kDeviceActionRename:
            showRenameDialog();
            return;
        case kDeviceActionRemove:
            showRemoveDialog();
            return;
        default:
            break;
    }
    if (deviceId_.empty() || !snapshot_) return;
    const DeviceDetailDeviceState state = deviceState();
    const my_device::DeviceSnapshot& d = state.device;
    switch (code) {
        case kDeviceActionPortMapping:
            openPortMappingTool(state);
            return;
        case kDeviceActionTerminal:
            openTerminalTool(state);
            return;
        case kDeviceActionShutdown:
        case kDeviceActionReboot:
            if (!state.offline() && d.controllable) askPowerAction(state, code == kDeviceActionShutdown);
            return;
        case kDeviceActionOfflineGuide:
            if (!state.offline() || !d.controllable || d.supportWol) return;
            shared::reporting::reportFields("click_offline_boot");
            if (view_) view_->showDeviceDialog({deviceId_, displayName(), DeviceDialogKind::WakeOnLanGuide, 0});
            return;
        default:
            return;
    }
}

void DeviceDetailPresenter::openPortMappingTool(const DeviceDetailDeviceState& state) {
    const my_device::DeviceSnapshot& d = state.device;
    shared::reporting::reportFields("click_port_forwarding");
    if (state.offline()) {
        ORVO_LOG_WARN(kTag)
            << "device_tool_action result=blocked tool=port_mapping reason=device_offline feedback=toast";
        showToast(DeviceDetailToastKind::Unavailable);
        return;
    }
    if (!d.controllable) {
        ORVO_LOG_WARN(kTag) << "device_tool_action result=blocked tool=port_mapping reason=uncontrollable";
        return;
    }
    if (!d.supportsPortMapping) {
        blockToolForPeerVersion(DeviceDetailToolType::PortMapping);
        return;
    }
    if (!view_) return;
    if (!state.channels.portMapping &&
        askTakeOverFirst(d, DeviceActionConfirmKind::PortMappingOccupied,
                         DeviceActionConfirmKind::PortMappingSecondScreen, kHomeMenuSource)) {
        return;
    }
    view_->openPortMapping({deviceId_, kHomeMenuSource, false});
}

void DeviceDetailPresenter::openTerminalTool(const DeviceDetailDeviceState& state) {
    const my_device::DeviceSnapshot& d = state.device;
    const bool desktopPlatform =
        d.platform == kPlatformWindows || d.platform == kPlatformMacOs || d.platform == kPlatformLinux;
    if (!desktopPlatform || state.offline() || !d.controllable || !d.supportsRemoteCli) return;
    shared::reporting::ReportFields fields;
    fields.add("controlled_platform", d.platform);
    shared::reporting::reportFields("click_terminal", std::move(fields));
    if (isTerminalV2Unsupported(d)) {
        blockToolForPeerVersion(DeviceDetailToolType::Terminal);
        return;
    }
    if (!view_) return;
    if (d.controlledByOthers) {
        DeviceActionConfirmRequest confirm;
        confirm.deviceId = deviceId_;
        confirm.kind = DeviceActionConfirmKind::TerminalOccupied;
        confirm.source = kHomeMenuSource;
        view_->showActionConfirm(confirm);
        return;
    }
    view_->openTerminal({deviceId_, d.platform, 0});
}

void DeviceDetailPresenter::askPowerAction(const DeviceDetailDeviceState& state, bool shutdown) {
    const my_device::DeviceSnapshot& d = state.device;
    if (!featureSupported(d, shutdown ? "device_shutdown" : "device_reboot")) {
        blockToolForPeerVersion(shutdown ? DeviceDetailToolType::Shutdown : DeviceDetailToolType::Reboot);
        return;
    }
    if (!view_) return;
    DeviceActionConfirmRequest confirm;
    confirm.deviceId = deviceId_;
    if (shutdown) {
        confirm.kind =
            d.controlledByOthers ? DeviceActionConfirmKind::ShutdownOccupied : DeviceActionConfirmKind::Shutdown;
    } else {
        confirm.kind = d.controlledByOthers ? DeviceActionConfirmKind::RebootOccupied : DeviceActionConfirmKind::Reboot;
    }
    view_->showActionConfirm(confirm);
}

bool DeviceDetailPresenter::isTerminalV2Unsupported(const my_device::DeviceSnapshot& snapshot) const {
    // Without a loaded configuration nothing counts as supported.
    return !featureSupported(snapshot, "remote_connection_cli_v2");
}

void DeviceDetailPresenter::performConfirmedAction(const DeviceActionConfirmRequest& request) {
    if (!isMyDevice(request.deviceId)) return;
    switch (request.kind) {
        case DeviceActionConfirmKind::FileTransferOccupied:
        case DeviceActionConfirmKind::FileTransferSecondScreen:
            openFileTransferWindow();
            return;
        case DeviceActionConfirmKind::Reboot:
        case DeviceActionConfirmKind::RebootOccupied:
            shared::reporting::reportFields("click_home_reboot");
            if (myDeviceModel_) myDeviceModel_->restartDevice(deviceId_);
            return;
        case DeviceActionConfirmKind::Shutdown:
        case DeviceActionConfirmKind::ShutdownOccupied:
            if (myDeviceModel_) myDeviceModel_->shutdownDevice(deviceId_);
            return;
        case DeviceActionConfirmKind::PortMappingOccupied:
        case DeviceActionConfirmKind::PortMappingSecondScreen:
            if (view_) view_->openPortMapping({deviceId_, request.source, true});
            return;
        case DeviceActionConfirmKind::TerminalOccupied:
            if (view_ && snapshot_) view_->openTerminal({deviceId_, snapshot_->platform, 0});
            return;
    }
}

void DeviceDetailPresenter::blockToolForPeerVersion(DeviceDetailToolType type) {
    if (!view_) return;
    if (snapshot_ && canBeUpgraded(*snapshot_)) {
        ORVO_LOG_WARN(kTag) << "device_tool_action result=blocked tool=" << toolText(type)
                            << " reason=peer_version_too_low feedback=upgrade_prompt";
        view_->showUpgradePrompt({deviceId_, type});
        return;
    }
    ORVO_LOG_WARN(kTag) << "device_tool_action result=blocked tool=" << toolText(type)
                        << " reason=upgrade_unsupported feedback=toast";
    showToast(DeviceDetailToastKind::UpgradeUnsupported);
}

void DeviceDetailPresenter::confirmDeviceUpgrade(const DeviceToolRequest& request) {
    const std::string_view tool = toolText(request.type);
    const std::string_view source = upgradeSource(request.type);
    const bool deviceMatches = isMyDevice(request.deviceId);
    if (source.empty() || !view_ || !deviceMatches || !snapshot_) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_confirm result=rejected tool=" << tool
                            << " reason=context_unavailable view_available=" << (view_ != nullptr)
                            << " device_matches=" << deviceMatches << " snapshot_available=" << snapshot_.has_value();
        return;
    }
    if (!canBeUpgraded(*snapshot_)) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_confirm result=rejected tool=" << tool << " reason=upgrade_unsupported";
        showToast(DeviceDetailToastKind::UpgradeUnsupported);
        return;
    }
    if (!homeFrameModel_) {
        ORVO_LOG_WARN(kTag) << "device_upgrade_confirm result=rejected tool=" << tool
                            << " reason=home_frame_model_unavailable";
        return;
    }
    ORVO_LOG_INFO(kTag) << "device_upgrade_confirm result=dispatched tool=" << tool << " source=" << source;
    auto control = controlRequest(deviceId_, std::string(source));
    control.deviceUpgrade = true;
    homeFrameModel_->requestDeviceControl(control);
}

}  // namespace client_core::device_detail
