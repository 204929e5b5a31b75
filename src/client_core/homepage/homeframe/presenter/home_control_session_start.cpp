// Starting a home control session: the checks and prompts before the home
// window opens a session window for a device.

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::homeframe {
namespace {

constexpr const char* kTag = "";
constexpr int32_t kPlatformWindows = 1;
constexpr int32_t kPlatformMacOs = 4;
constexpr int32_t kPlatformLinux = 8;

bool forcedUpgradePending() {
    auto* core = ClientCore::instance();
    return core && core->configStore() && core->configStore()->hasForcedUpgrade();
}

}  // namespace

HomeControlSessionLaunch makeControlSessionLaunch(HomeFrameDeviceControlRequest request, bool forceStart,
                                                  const my_device::DeviceSnapshot& snapshot) {
    HomeControlSessionLaunch launch;
    launch.request = std::move(request);
    launch.deviceName = snapshot.alias;
    launch.wallpaperUrl = snapshot.wallpaperUrl;
    launch.clientVersion = snapshot.versionName;
    launch.platform = static_cast<uint32_t>(snapshot.platform);
    launch.forceStart = forceStart;
    return launch;
}

void HomeFramePresenter::startHomeControlSession(const HomeFrameDeviceControlRequest& request) {
    if (!view_ || !context_ || request.deviceId.empty()) return;
    auto devices = context_->myDeviceModel();
    const auto snapshot = devices ? devices->deviceSnapshot(request.deviceId) : std::nullopt;
    if (!snapshot) {
        ORVO_LOG_ERROR(kTag) << "home_control_session_start result=failed reason=device_snapshot_unavailable";
        return;
    }
    if (auto signaling = context_->signalingStatusModel(); signaling && !signaling->isConnected()) {
        view_->showSignalServerUnavailable();
        return;
    }
    if (forcedUpgradePending()) {
        view_->showForcedUpgradeRequired();
        return;
    }
    if (request.force) {
        view_->startControlSession(makeControlSessionLaunch(request, true, *snapshot));
        return;
    }
    if (snapshot->controlledByOthers) {
        view_->confirmOccupiedDeviceControl({request, snapshot->secondScreen});
        if (snapshot->secondScreen) shared::reporting::reportFields("cast_screen_takeover_pop", false);
        return;
    }
    view_->startControlSession(makeControlSessionLaunch(request, false, *snapshot));
}

void HomeFramePresenter::startDesktopControl(std::string deviceId) {
    if (!context_ || deviceId.empty()) return;
    if (controlledSessionModel_ && controlledSessionModel_->isControlledByRemote()) return;
    auto devices = context_->myDeviceModel();
    const auto snapshot = devices ? devices->deviceSnapshot(deviceId) : std::nullopt;
    if (!snapshot || snapshot->connectionState == my_device::DeviceConnectionState::Offline) return;
    const bool desktopPlatform = snapshot->platform == kPlatformWindows || snapshot->platform == kPlatformMacOs ||
                                 snapshot->platform == kPlatformLinux;
    if (desktopPlatform && !(snapshot->controllable && snapshot->controlledSupport)) return;
    HomeFrameDeviceControlRequest request;
    request.deviceId = std::move(deviceId);
    request.source = "desktop";
    startHomeControlSession(request);
}

bool HomeFramePresenter::leaveSignalRoom(const std::string& deviceId, const my_device::DeviceSnapshot& snapshot) {
    const auto connection =
        context_->ensureControlConnectionModel(deviceId, snapshot.platform, snapshot.versionName).lock();
    if (!connection || !connection->isLive()) return false;
    connection->session()->exitRoom();
    return true;
}

void HomeFramePresenter::confirmOccupiedDeviceControl(const HomeFrameOccupiedDevicePrompt& prompt) {
    if (!view_ || !context_ || prompt.request.deviceId.empty()) return;
    auto devices = context_->myDeviceModel();
    const auto snapshot = devices ? devices->deviceSnapshot(prompt.request.deviceId) : std::nullopt;
    if (!snapshot || !leaveSignalRoom(prompt.request.deviceId, *snapshot)) return;
    view_->startControlSession(makeControlSessionLaunch(prompt.request, true, *snapshot));
    if (prompt.secondScreen) {
        shared::reporting::ReportFields fields;
        fields.add("disconnect_reason", "controller_takeover");
        shared::reporting::reportFields("cast_screen_disconnect_result", std::move(fields), false);
    }
}

}  // namespace client_core::homeframe
