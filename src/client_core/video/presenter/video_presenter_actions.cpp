// Session actions of the session presenter: the privacy screen and the
// auto lock, the controlled side's version and its upgrade result, the
// device name, the reset before a reconnect, opening file transfer, the
// business window, usage events of menu clicks and dropped files, and the
// screen lookups of the session menu.

#include <algorithm>
#include <map>
#include <mutex>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"
#include "utils/string/version.h"

namespace {

constexpr const char* kTag = "Client.Video";
constexpr const char* kFileTransferMinimumVersion = "2.4.1.0";
constexpr const char* kAnyVersion = "255.255.255.255";
constexpr int32_t kControlledVersionResultSuccess = 1;

// The client's own version while "file_transfer_test" is on, else the
// oldest peer that takes file transfer. Read once per process.
std::string fileTransferMinimumVersion() {
    static std::once_flag once;
    static bool testSwitch = false;
    std::call_once(once, [] {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        testSwitch = core && core->configStore() && core->configStore()->isFileTransferTest();
    });
    return testSwitch ? shared::business_state::getAppVersion() : kFileTransferMinimumVersion;
}

}  // namespace

void VideoPresenter::resetReconnectData() {
    ORVO_LOG_INFO(kTag) << "resetReconnectData";
    frame_rects_.clear();
    adaptive_scales_.clear();
    if (screen_) screen_->resetScreenInfos();
}

// Controlled version and upgrade.

void VideoPresenter::setControlledVersion(const std::string& version) {
    controlled_version_ = version;
    if (model_) model_->setControlledVersion(version);
}

const std::string& VideoPresenter::controlledVersion() const {
    return model_ ? model_->controlledVersion() : controlled_version_;
}

void VideoPresenter::updateControlledVersion(const std::string& version) {
    const std::string& current = controlledVersion();
    const bool changed = !current.empty() && current != version;
    ORVO_LOG_INFO(kTag) << "controlled_version result=updated changed=" << changed;
    setControlledVersion(version);
    for (auto* window : windows_) {
        if (window) window->applyControlledVersion(version);
    }
}

void VideoPresenter::onControlledVersionResult(const client_core::video::ControlledVersionResult& result) {
    if (result.code == kControlledVersionResultSuccess && !result.version_name.empty() && model_ &&
        !model_->isUpgradePromptReady()) {
        pending_controlled_version_result_ = result;
        return;
    }
    for (auto* window : windows_) {
        if (window) window->onControlledUpgradeResult(result);
    }
}

void VideoPresenter::onEventClientUiReady() {
    for (auto* window : windows_) {
        if (window) window->onClientUiReady();
    }
    flushPendingControlledVersionResult();
}

void VideoPresenter::onSecureDesktopState(const ConnectionSecureDesktopState& state) {
    for (auto* window : windows_) {
        if (window) window->onSecureDesktopState(state);
    }
    flushPendingControlledVersionResult();
}

void VideoPresenter::onEventReleaseTriggerSent() {
    pending_controlled_version_result_.reset();
    for (auto* window : windows_) {
        if (window) window->onReleaseTriggerSent();
    }
}

void VideoPresenter::onEventControlledUpdatePackage() {
    for (auto* window : windows_) {
        if (window) window->onControlledUpdatePackageReady();
    }
}

void VideoPresenter::onUpgradeReconnect(const int& value) {
    for (auto* window : windows_) {
        if (window) window->onUpgradeReconnect(value);
    }
}

void VideoPresenter::flushPendingControlledVersionResult() {
    if (!pending_controlled_version_result_ || !model_ || !model_->isUpgradePromptReady()) return;
    const client_core::video::ControlledVersionResult result = *pending_controlled_version_result_;
    pending_controlled_version_result_.reset();
    for (auto* window : windows_) {
        if (window) window->onControlledUpgradeResult(result);
    }
}

int32_t VideoPresenter::controlledUpgradeState() {
    return model_ ? static_cast<int32_t>(model_->upgradePromptState())
                  : static_cast<int32_t>(client_core::video::UpgradePromptState::kAwaitingSecureDesktop);
}

void VideoPresenter::scheduleControlledUpdateDelay(std::function<void(int32_t)> callback) {
    if (model_) model_->queryControlledUpgradePromptDelay(std::move(callback));
}

bool VideoPresenter::shouldRemindControlledUpgrade(const std::string& type, const std::string& version) const {
    return model_ && model_->shouldShowUpgradePrompt(type, version).first;
}

int32_t VideoPresenter::startDragDropTransfer(const std::vector<std::wstring>& files, int32_t screen, int32_t x,
                                              int32_t y) {
    if (!model_ || !model_->inputModel()) return 0;
    return model_->inputModel()->startDragDropTransfer(files, screen, x, y, model_->isControlledVersion4Plus());
}

void VideoPresenter::stopAcquireUpdate() {
    ORVO_LOG_INFO(kTag) << "stop acquire update";
    if (model_) model_->stopControlledUpgradeAcquire();
}

void VideoPresenter::sendReleaseTrigger(bool immediate, ReleaseTriggerScene scene) {
    if (model_) model_->sendReleaseTrigger(immediate, scene);
}

void VideoPresenter::setDeviceName(const std::wstring& name) {
    device_name_ = utils::string::wideToUtf8(name);
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "screen_ is null";
        return;
    }
    const auto sources = screen_->screenSources();
    const bool hasPrimary = std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.isPrimary; });
    if (!hasPrimary) return;
    for (auto* window : windows_) {
        if (window) window->applyDeviceName(name);
    }
    device_name_changed_signal_.emit(this, device_name_);
}

void VideoPresenter::onNotifyDeviceBind(const NotifyDeviceBind& bind) {
    ORVO_LOG_INFO(kTag) << "device_bind_notification result=received has_alias=" << !bind.alias.empty();
    std::wstring alias;
    if (!utils::string::utf8ToWide(bind.alias, alias)) {
        ORVO_LOG_ERROR(kTag) << "device_bind_notification result=failed reason=invalid_alias_encoding alias_bytes="
                             << bind.alias.size();
        return;
    }
    setDeviceName(alias);
}

// Privacy screen and auto lock. The controlled side's settings are
// tri-states: 0 unset, 1 off, 2 on.

void VideoPresenter::setPrivateScreenType(int32_t value) {
    ORVO_LOG_INFO(kTag) << "setPrivateScreenType:" << value;
    if (!model_) return;
    SystemMetricsData metrics = model_->systemMetrics();
    metrics.privateScreenType = value;
    model_->onSystemMetrics(metrics);
}

void VideoPresenter::setAutoLockWhenClose(bool enable) {
    ORVO_LOG_INFO(kTag) << "setAutoLockWhenClose enable:" << enable << " auto_lock_screen:" << (enable ? 2 : 1);
    if (!model_) return;
    SystemMetricsData metrics = model_->systemMetrics();
    metrics.autoLock = enable ? 2 : 1;
    model_->onSystemMetrics(metrics);
}

bool VideoPresenter::requestAutoLockWhenClose(bool enable) {
    if (!model_) return false;
    const int32_t result = model_->setAutoLock(enable);
    if (result == -1) {
        for (auto* window : windows_) {
            if (window) window->showVersionOutdatedNotice();
        }
        return false;
    }
    if (result != 1) return false;
    setAutoLockWhenClose(enable);
    return true;
}

bool VideoPresenter::requestPrivacyScreen(int32_t mode, int32_t value, const std::string& source) {
    if (!model_) return false;
    const int32_t code = model_->requestPrivateScreen(mode != 0, value, source);
    if (code == client_core::video::kPrivateScreenSent) {
        ORVO_LOG_INFO(kTag) << "privacy_screen_request result=success";
        return true;
    }
    ORVO_LOG_ERROR(kTag) << "privacy_screen_request result=failed code=" << code;
    return false;
}

void VideoPresenter::suppressPrivacyScreenPrompt() {
    if (!model_) return;
    model_->suppressPrivacyScreenPrompt();
    ORVO_LOG_INFO(kTag) << "privacy_screen_not_set_prompt result=suppressed";
}

// File transfer.

bool VideoPresenter::isFileTransferVersionAllowed(const std::string& peerVersion, const std::string& minimum) {
    if (peerVersion.empty()) return false;
    if (peerVersion == kAnyVersion || minimum == kAnyVersion) return true;
    if (!utils::string::isVersionString(peerVersion, true) || !utils::string::isVersionString(minimum, true)) {
        return false;
    }
    return !utils::string::versionLess(peerVersion, minimum, true);
}

int32_t VideoPresenter::checkFileTransferSupport(const std::string& deviceId, const std::string& source) {
    if (!isFileTransferVersionAllowed(controlledVersion(), fileTransferMinimumVersion())) {
        ORVO_LOG_INFO(kTag) << "file transfer result=blocked reason=peer_version_unsupported";
        return 1;
    }
    client_core::ClientCore* core = client_core::ClientCore::instance();
    client_core::model::ModelContext* context = core ? core->modelContext() : nullptr;
    if (!context) return 2;
    std::shared_ptr<client_core::homeframe::HomeFrameModel> frame = context->homeFrameModel();
    if (!frame) return 2;
    const auto devices = context->myDeviceModel();
    const bool own = devices && devices->findDevice(deviceId).has_value();
    client_core::homeframe::HomeFrameFileTransferOpenRequest request;
    request.deviceKind = own ? client_core::homeframe::HomeFrameDeviceKind::MyDevice
                             : client_core::homeframe::HomeFrameDeviceKind::CloudDevice;
    request.deviceId = deviceId;
    request.source = source;
    request.forceCleanRoom = false;
    frame->openFileTransferWindow(request);
    return 0;
}

// Windows.

void VideoPresenter::promoteBusinessWindow(interfaces::IVideoWindow* window) {
    if (window) window->becomeBusinessWindow();
    const auto windows = windows_;
    for (auto* other : windows) {
        if (other && other != window) other->stopAllVideo();
    }
}

bool VideoPresenter::transferBusinessWindow(interfaces::IVideoWindow* window) {
    return window && window->transferBusinessRole();
}

bool VideoPresenter::isDeviceConnected(const std::string& deviceId) {
    if (deviceId.empty()) return false;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core || !core->modelContext()) return false;
    const std::shared_ptr<ControlConnectionModel> model =
        core->modelContext()->ensureControlConnectionModel(deviceId, 0, "").lock();
    return model && model->isLive();
}

std::unique_ptr<client_core::video::PrivacyScreensaverPresenter> VideoPresenter::createPrivacyScreensaverPresenter(
    bool privacyScreenMode, bool privacyScreenOn) {
    if (!model_) return nullptr;
    return std::make_unique<client_core::video::PrivacyScreensaverPresenter>(model_, device_id_, privacyScreenMode,
                                                                             privacyScreenOn, control_mode_ == 4);
}

// Usage events.

void VideoPresenter::reportDragFiles(int32_t count) {
    shared::reporting::ReportFields fields;
    fields.add("num_files", static_cast<int>(count));
    shared::reporting::reportFields("event_drag_file_videowindow", std::move(fields));
}

void VideoPresenter::reportFrameRateMenuClick(bool enabled) {
    shared::reporting::ReportFields fields;
    fields.add("type_bool", enabled);
    shared::reporting::reportFields("click_video_menu_frame", std::move(fields));
}

void VideoPresenter::reportSuperResolutionMenuClick(bool enabled) {
    shared::reporting::ReportFields fields;
    fields.add("type_bool", enabled);
    shared::reporting::reportFields("click_video_menu_resolution_super", std::move(fields));
}

// Screens.

void VideoPresenter::stopScreenTrackRender(const std::vector<shared::streaming::ScreenSource>& sources,
                                           int32_t screen) {
    if (!screen_) return;
    std::map<int32_t, int32_t> screenOfTrack;
    if (model_ && model_->isMultiScreenSupported()) {
        for (const auto& source : sources) {
            if (source.videoTrackIndex != -1) screenOfTrack.emplace(source.videoTrackIndex, source.id);
        }
    } else {
        screenOfTrack[0] = -1;
    }
    for (const auto& [track, id] : screenOfTrack) {
        if (id != screen || !model_) continue;
        model_->stopTrackVideoRender(track);
        return;
    }
}

std::vector<shared::streaming::ScreenSource> VideoPresenter::screenSources() const {
    return screen_ ? screen_->screenSources() : std::vector<shared::streaming::ScreenSource>{};
}

std::string VideoPresenter::screenName(int32_t screen) const {
    return screen_ ? utils::string::wideToUtf8(screen_->screenIdentity(screen).displayName) : std::string();
}

shared::streaming::ScreenIdentity VideoPresenter::screenIdentity(int32_t screen) const {
    return screen_ ? screen_->screenIdentity(screen) : shared::streaming::ScreenIdentity{};
}

shared::streaming::ScreenSource::Rect VideoPresenter::currentResolution(int32_t screen) const {
    return screen_ ? screen_->currentResolution(screen) : shared::streaming::ScreenSource::Rect{};
}

std::vector<shared::streaming::ScreenSource::Rect> VideoPresenter::supportedResolutions(int32_t screen) const {
    return screen_ ? screen_->screenModes(screen) : std::vector<shared::streaming::ScreenSource::Rect>{};
}

bool VideoPresenter::isPrimaryScreen(int32_t screen) const {
    if (!screen_) {
        ORVO_LOG_ERROR(kTag) << "screen_ is null";
        return false;
    }
    const auto sources = screen_->screenSources();
    return std::any_of(sources.begin(), sources.end(),
                       [screen](const auto& s) { return s.id == screen && s.isPrimary; });
}
