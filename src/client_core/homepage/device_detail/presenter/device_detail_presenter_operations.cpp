// The device page's operations: refresh, rename, remove, the device menu,
// wake, the desktop and disconnecting controllers, and the feedback on the
// results of device requests.

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::device_detail {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr int32_t kNetworkFailureCode = -1;
constexpr int32_t kWakeCodeNotInSameNetwork = 2121;
constexpr int32_t kRenameMaxLength = 40;
// failureKind of a request refused because the device is busy (2141).
constexpr int32_t kFailureDeviceBusy = 1;
constexpr int32_t kCleanRoomFromHomeFrameDisconnect = 1;

}  // namespace

void DeviceDetailPresenter::showToast(DeviceDetailToastKind kind, std::wstring text) {
    if (view_) view_->showDeviceToast({deviceId_, kind, displayName(), std::move(text)});
}

void DeviceDetailPresenter::showResult(DeviceOperationResultKind kind, bool success, std::wstring message,
                                       std::wstring name) {
    if (view_) view_->showDeviceOperationResult({deviceId_, std::move(name), kind, success, std::move(message)});
}

void DeviceDetailPresenter::refreshDevice() {
    if (deviceId_.empty() || !snapshot_) {
        ORVO_LOG_WARN(kTag) << "device_detail_refresh result=rejected reason=context_unavailable device_present="
                            << !deviceId_.empty() << " snapshot_available=" << snapshot_.has_value();
        return;
    }
    if (!myDeviceModel_) {
        ORVO_LOG_WARN(kTag) << "device_detail_refresh result=rejected reason=model_unavailable";
        return;
    }
    if (!myDeviceModel_->hasDeviceList()) {
        ORVO_LOG_WARN(kTag) << "device_detail_refresh result=rejected reason=model_not_started";
        return;
    }
    if (myDeviceModel_->deviceInfoRequestInFlight(deviceId_)) {
        ORVO_LOG_INFO(kTag) << "device_detail_refresh result=ignored reason=request_in_progress";
        return;
    }
    if (myDeviceModel_->refreshDevice(deviceId_)) {
        ORVO_LOG_INFO(kTag) << "device_detail_refresh result=requested";
    } else {
        ORVO_LOG_INFO(kTag) << "device_detail_refresh result=ignored reason=request_rejected";
    }
}

void DeviceDetailPresenter::showRenameDialog() {
    if (deviceId_.empty() || !snapshot_ || !view_) return;
    view_->showDeviceDialog({deviceId_, displayName(), DeviceDialogKind::Rename, kRenameMaxLength});
}

void DeviceDetailPresenter::renameDevice(const std::string& deviceId, const std::wstring& name) {
    if (!isMyDevice(deviceId)) return;
    if (name.empty() || (snapshot_ && name == snapshot_->alias)) {
        showResult(DeviceOperationResultKind::Finished, false, {}, name);
        return;
    }
    shared::reporting::ReportFields fields;
    fields.add("type_string", "MineDevice");
    shared::reporting::reportFields("click_modifying_device_name_save", std::move(fields));
    if (myDeviceModel_) myDeviceModel_->renameDevice({deviceId_, name});
}

void DeviceDetailPresenter::showRemoveDialog() {
    if (deviceId_.empty() || !snapshot_) return;
    if (isDeviceInUse(deviceState()) || !view_) return;
    view_->showDeviceDialog({deviceId_, displayName(), DeviceDialogKind::Remove, 0});
}

void DeviceDetailPresenter::removeDevice(const std::string& deviceId) {
    if (!isMyDevice(deviceId) || !myDeviceModel_) return;
    if (isDeviceInUse(deviceState())) return;
    myDeviceModel_->removeDevice(deviceId_);
}

bool DeviceDetailPresenter::isDeviceInUse(const DeviceDetailDeviceState& state) const {
    const my_device::DeviceSnapshot& d = state.device;
    if (d.controlledByOthers || d.controlledByThisDevice || !d.participants.empty()) return true;
    if (myDeviceModel_) {
        // The device is controlling one of the user's other devices.
        for (const auto& device : myDeviceModel_->deviceList()) {
            for (const auto& participant : device.participants) {
                if (participant.deviceId == deviceId_) return true;
            }
        }
    }
    if (!controlledSessionModel_) return false;
    const auto& incoming = controlledSessionModel_->session();
    return incoming && incoming->deviceId == deviceId_;
}

void DeviceDetailPresenter::openDetailMenu() {
    if (!view_ || deviceId_.empty()) {
        ORVO_LOG_WARN(kTag) << "device_detail_menu_open result=rejected reason=context_unavailable view_available="
                            << (view_ != nullptr) << " device_present=" << !deviceId_.empty();
        return;
    }
    const bool removable = !isDeviceInUse(deviceState());
    DeviceDetailMenuRequest menu;
    menu.deviceId = deviceId_;
    menu.name = displayName();
    menu.items = {
        {kDeviceActionRefresh, true, true}, {kDeviceActionRename, true, true}, {kDeviceActionRemove, true, removable}};
    view_->showDetailMenu(menu);
}

void DeviceDetailPresenter::onMyDeviceRequestFinished(const my_device::MyDeviceRequestFinishedEvent& event) {
    if (!isMyDevice(event.deviceId) || !view_) return;
    using Kind = my_device::MyDeviceRequestKind;
    using Result = DeviceOperationResultKind;
    const bool withText = event.code != kNetworkFailureCode;
    switch (event.kind) {
        case Kind::Rename:
            showResult(event.success ? Result::Renamed : Result::Failed, event.success, event.message);
            return;
        case Kind::Remove:
            showResult(event.success ? Result::Removed : Result::Failed, event.success, event.message);
            return;
        case Kind::Restart:
            if (event.success) {
                showToast(DeviceDetailToastKind::RestartRequested);
                showResult(Result::Finished, false, {});
            } else {
                showToast(DeviceDetailToastKind::RestartFailed, withText ? event.message : std::wstring());
                showResult(Result::Failed, false, event.message);
            }
            return;
        case Kind::Shutdown:
            if (event.success) {
                showToast(DeviceDetailToastKind::ShutdownRequested);
                showResult(Result::Finished, false, {});
            } else if (event.failureKind == kFailureDeviceBusy) {
                showResult(Result::ShutdownRefused, false, event.message);
            } else {
                showToast(DeviceDetailToastKind::ShutdownFailed, withText ? event.message : std::wstring());
                showResult(Result::Finished, false, {});
            }
            return;
        case Kind::SaveToolOrder:
            onToolOrderSaveFinished(event);
            return;
        case Kind::LaunchApp:
            if (event.success) {
                showToast(DeviceDetailToastKind::AppLaunchRequested);
            } else {
                showToast(DeviceDetailToastKind::AppLaunchFailed, withText ? event.message : std::wstring());
            }
            return;
    }
}

void DeviceDetailPresenter::onDeviceApps(const my_device::MyDeviceAppsEvent& event) {
    if (!isMyDevice(event.deviceId)) return;
    // A list that could not be read keeps what was shown before (no panel
    // when nothing was).
    if (!event.success) return;
    apps_ = event.apps;
    renderToolState();
}

void DeviceDetailPresenter::launchQuickApp(const DeviceDetailQuickLaunchRequestData& request) {
    if (!isMyDevice(request.device_id)) return;
    ORVO_LOG_INFO(kTag) << "quick_launch_request action=" << request.action << " has_app=" << !request.dapp_id.empty();
    if (request.action != 0) {
        openDesktop(deviceId_, 0);
        return;
    }
    const DeviceDetailDeviceState state = deviceState();
    if (state.offline() || !state.device.controllable) {
        showToast(DeviceDetailToastKind::Unavailable);
        return;
    }
    if (myDeviceModel_) myDeviceModel_->launchDeviceApp(deviceId_, request.dapp_id);
}

void DeviceDetailPresenter::wakeDevice(const std::string& deviceId) {
    if (!isMyDevice(deviceId) || !myDeviceModel_) return;
    if (myDeviceModel_->wakeDevice(deviceId_) && view_) view_->onWakeStarted(deviceId_);
}

void DeviceDetailPresenter::onWakeDeviceFinished(const DeviceDetailWakeDeviceFinishedEvent& event) {
    if (isMyDevice(event.deviceId) && view_) view_->onWakeFinished(event);
}

void DeviceDetailPresenter::onWakeDeviceTimeout(const std::string& deviceId) {
    if (!isMyDevice(deviceId) || !view_) return;
    refreshSnapshot();
    view_->onWakeTimeout(deviceId_);
}

void DeviceDetailPresenter::reportWakeFailure(int32_t code) {
    if (view_) view_->showWakeFailure(code != kWakeCodeNotInSameNetwork);
}

void DeviceDetailPresenter::openOfflineGuide(const std::string& deviceId) {
    if (!isMyDevice(deviceId)) return;
    shared::reporting::reportFields("click_offline_guide");
    if (view_) view_->openWakeOnLanGuide();
}

void DeviceDetailPresenter::onCleanRoomFinished(const DeviceDetailCleanRoomFinishedEvent& event) {
    if (!isMyDevice(event.deviceId) || event.trigger == kCleanRoomFromHomeFrameDisconnect || !view_) return;
    showToast(event.success ? DeviceDetailToastKind::CleanRoomDone : DeviceDetailToastKind::CleanRoomFailed);
}

void DeviceDetailPresenter::openDesktop(const std::string& deviceId, int32_t kind) {
    if (!isMyDevice(deviceId)) return;
    homeframe::HomeFrameDeviceControlRequest request;
    request.deviceId = deviceId_;
    request.source = "desktop";
    if (kind == 0) {
        const bool reachable = snapshot_ && snapshot_->connectionState != my_device::DeviceConnectionState::Offline &&
                               snapshot_->controllable;
        if (!reachable) {
            showToast(DeviceDetailToastKind::Unavailable);
            return;
        }
        if (homeFrameModel_) homeFrameModel_->requestDeviceControl(request);
    } else if (kind == 1) {
        if (homeFrameModel_) homeFrameModel_->requestDeviceControl(request);
    }
}

void DeviceDetailPresenter::disconnectController(int32_t selection, const std::string& controllerDeviceId) {
    if (!homeFrameModel_ || deviceId_.empty()) return;
    const bool all = selection != 0;
    homeFrameModel_->requestDeviceDisconnect({deviceId_, all, false, all ? std::string() : controllerDeviceId});
}

}  // namespace client_core::device_detail
