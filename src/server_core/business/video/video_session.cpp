#include "server_core/business/video/video_session.h"

#include <algorithm>

#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/video/display/display_layout.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/settings/bitrate_setting_manager.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_product_context.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/i_system_services.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.Session";
std::string platformName(std::int32_t clientType) {
    switch (clientType) {
        case 0: return "iOS";
        case 1: return "MacOS";
        case 2: return "Android";
        case 3: return "Windows";
        case 4: return "AndroidTV";
        case 5: return "Linux";
        default: return "unknown";
    }
}

bool skipsDisplay(std::int32_t captureType) {
    return captureType == qz_pb::ConnectOptions::CT_FILETRANSFER ||
           captureType == qz_pb::ConnectOptions::CT_QUICKLAUNCH || captureType == qz_pb::ConnectOptions::CT_PORTMAPPING;
}

}  // namespace

VideoSession::VideoSession(foundation::BusinessContext& context, DisplayLayout* layout,
                           std::function<void(bool)> captureTypeChanged, BitrateSettingManager& bitrate,
                           AutoLockSettingManager& autoLock, business::video::LinuxDesktopBinding& binding)
    : streaming_(*context.streaming),
      weak_(utils::thread_runtime::makeWeakCallbackSource()),
      layout_check_timer_(0, 20000),
      capture_controller_(*context.streaming, *context.connection),
      context_(context),
      bitrate_(bitrate),
      auto_lock_(autoLock),
      capture_type_changed_(std::move(captureTypeChanged)),
      binding_(binding),
      layout_(layout) {
    layout_check_timer_.start([this](utils::Timer& timer) { onTimerCheckScreenLayout(timer); });
    binding_.desktopTargetsChanged().connect(utils::makeSignalSlot<>(this, &VideoSession::onEventDpiChange));
    foundation::IIpcClientState* clientState = context.ipcClientState;
    gui_notifier_ = std::make_unique<VideoGuiNotifier>(
        context.ipcSender, [clientState] { return clientState && clientState->isClientConnected(); });
    qos_reporter_ = std::make_unique<QosReporter>(streaming_, *context.connection, capture_settings_);
    business::video::VideoConnectionLifecycle::Callbacks callbacks;
    callbacks.sendEchoRequest = [this] { sendFeatureFlags(); };
    callbacks.onPeerReady = [this](const std::string&) { acquireSystemInfo(false); };
    callbacks.onConnectionStateChanged = [this](bool connected) {
        if (layout_) layout_->onConnectionStateChanged(connected);
    };
    callbacks.onConnected = [this] { qos_reporter_->reset(); };
    callbacks.onDisconnected = [this] { cleanupOnDisconnect(); };
    callbacks.onPendingScreenInfo = [this] { sendPendingScreenInfo(); };
    lifecycle_ = std::make_unique<business::video::VideoConnectionLifecycle>(std::move(callbacks),
                                                                            *context.runtime->mainLoop());
}

VideoSession::~VideoSession() {
    binding_.desktopTargetsChanged().disconnect(utils::makeSignalSlot<>(this, &VideoSession::onEventDpiChange));
    shutdown();
    lifecycle_.reset();
}

void VideoSession::post(std::function<void()> work) {
    if (!context_.runtime->mainLoop()->postTask(
            utils::thread_runtime::makeGuardedTask(weak_->makeGuard(), std::move(work)))) {
        ORVO_LOG_WARN(kTag) << "session_post result=failed";
    }
}

void VideoSession::onConnectionHandleChanged(const std::uint32_t& handle) {
    ORVO_LOG_INFO(kTag) << "connection handle changed. handle=" << handle;
}

void VideoSession::onControllerConnected(const bool& connected) { lifecycle_->setConnected(connected); }

void VideoSession::onConnectionStatistics(const foundation::ConnectionStatistics& statistics) {
    qos_reporter_->onStatistics(statistics);
}

void VideoSession::onConnectionData(const foundation::ConnectionData& data) {
    foundation::IControlledConnection& connection = *context_.connection;
    if (data.handle != connection.currentHandle()) return;
    if (!streaming_.isInitialized()) {
        ORVO_LOG_ERROR(kTag) << "Incorrect state";
        return;
    }
    ORVO_LOG_INFO(kTag) << "enter";
    qz_pb::ConnectOptions options;
    if (!options.ParseFromString(data.data)) {
        ORVO_LOG_ERROR(kTag) << "Failed to parse message.";
        return;
    }
    if (shared::feature_flags::FeatureHelper* helper = connection.featureHelper()) {
        helper->updatePeerFeatureFlags(options.has_feature_flag() ? options.feature_flag() : qz_pb::FeatureFlag());
    }
    if (options.capture_type() == qz_pb::ConnectOptions::CT_FILETRANSFER &&
        options.control_connect_type() == qz_pb::ControlConnectType_Normal) {
        connection.setJoinType(1);
    }
    if (!data.negotiation.empty()) capture_settings_.parseNegotiation(data.negotiation);
    if (layout_) {
        layout_->setConnectOptions(data.data);
        if (!skipsDisplay(options.capture_type())) {
            std::int32_t screen = -1;
            const int code = layout_->open(&screen, second_screen_mode_);
            ORVO_LOG_INFO(kTag) << "display_open result=" << (code == 0 ? "success" : "failed") << " code=" << code
                                << " screen_id=" << screen;
            MuteSettingManager::instance().start(options.device_id());
        }
    }
    handleConnectOptions(options);
    const VideoCaptureConfig& config = capture_settings_.currentConfig();
    gui_notifier_->publishClientInfo(config.client_version, config.client_type);
    if (layout_) {
        layout_->refreshScreens();
        layout_->updateDesktopRect();
    }
    if (!skipsDisplay(options.capture_type())) reportConnectStartEvent(config.force_virtual_display);
}

void VideoSession::handleConnectOptions(const qz_pb::ConnectOptions& options) {
    std::vector<support::protocol::DecoderCapability> decoderCaps;
    support::protocol::pbReadDecoderCaps(options, decoderCaps);
    std::vector<CodecCapability> caps;
    for (const auto& cap : decoderCaps) {
        caps.push_back({static_cast<std::uint32_t>(cap.codec), cap.width, cap.height,
                        static_cast<std::uint32_t>(cap.fps), static_cast<std::uint32_t>(cap.chromaSampling)});
    }
    capture_settings_.updateCodecCapabilities(streaming_, caps);
    VideoCaptureConfig& config = capture_settings_.currentConfig();
    if (options.has_capture_params()) {
        capture_settings_.applyCaptureParams(options.capture_params());
        ORVO_LOG_INFO(kTag) << "capture_params_apply result=resolved true_color=" << (config.chroma_sampling == 3)
                            << " hdr=" << config.enable_hdr;
    }
    refreshScreenState();
    config.client_type = support::protocol::pbReadClientType(options.client_type());
    context_.connection->setControllerInfo(platformName(config.client_type),
                                           config.client_type == 0 || config.client_type == 2,
                                           options.client_version());
    config.device_id = options.device_id();
    config.control_connect_type = options.control_connect_type();
    config.capture_type = options.capture_type();
    config.force_virtual_display = options.force_virtual_display();
    config.client_version = options.client_version();
    ORVO_LOG_INFO(kTag) << "ClientPlatformType=" << static_cast<int>(options.client_type())
                        << ", client_version=" << options.client_version()
                        << ", control_connect_type=" << static_cast<int>(options.control_connect_type())
                        << ", capture_type=" << static_cast<int>(options.capture_type())
                        << ", value=" << options.type_value() << ", device_id=" << options.device_id()
                        << ", force_virtual_display=" << options.force_virtual_display()
                        << " second_screen_mode_:" << second_screen_mode_;
    lifecycle_->setPendingScreenInfo(false);
    if (options.capture_type() == qz_pb::ConnectOptions::CT_DESKTOP) {
        const std::int32_t primary = layout_ ? layout_->primaryScreenId() : -1;
        bool degraded = false;
        if (layout_) layout_->adjustFps(config.fps_count, primary, &degraded);
        doSwitchDesktop(0, primary, nullptr);
        if (!sendScreenSources("handleConnectOptions", __LINE__, true)) lifecycle_->setPendingScreenInfo(true);
    } else if (options.capture_type() == qz_pb::ConnectOptions::CT_TERMINAL) {
        ORVO_LOG_INFO(kTag) << "terminal connect options received, skip video capture side effects"
                            << ", capture_type=" << static_cast<int>(options.capture_type())
                            << ", handle=" << context_.connection->currentHandle()
                            << ", device_id=" << options.device_id();
    }
}

void VideoSession::onDataChannelOpened(std::string name) {
    ORVO_LOG_INFO(kTag) << "data:" << name << " pending_screen_info:" << lifecycle_->hasPendingScreenInfo()
                        << " capture_controller_.mode():" << static_cast<int>(capture_controller_.mode())
                        << " second_screen_mode_:" << second_screen_mode_;
    lifecycle_->onDataChannel(name);
}

void VideoSession::onPeerFeatureFlags(const std::string& echoArgs, const qz_pb::FeatureFlag& flags) {
    if (shared::feature_flags::FeatureHelper* helper = context_.connection->featureHelper()) {
        helper->updatePeerFeatureFlags(flags);
    }
    lifecycle_->notifyPeerReady(echoArgs);
}

bool VideoSession::sendControlData(const qz_pb::Message& message) {
    return streaming_.sendControlData(context_.connection->currentHandle(), message.SerializeAsString());
}

bool VideoSession::sendTextData(qz_pb::Message& message) {
    return streaming_.sendTextData(context_.connection->currentHandle(), message);
}

void VideoSession::sendFeatureFlags() {
    qz_pb::Message message;
    qz_pb::SimpleAction* action = message.mutable_simple_action();
    action->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    if (shared::feature_flags::FeatureHelper* helper = context_.connection->featureHelper()) {
        helper->exportFeatureFlag(*action->mutable_feature_flag());
    }
    sendControlData(message);
}

bool VideoSession::sendScreenSources(std::string_view caller, int line, bool alsoAsSignal) {
    if (!layout_ || layout_->screens().empty()) {
        ORVO_LOG_ERROR(kTag) << "no screens";
        return false;
    }
    const std::int32_t index = capture_controller_.screenOfTrack(0);
    ORVO_LOG_INFO(kTag) << "index:" << index << " send_signal_data:" << alsoAsSignal << " file:" << caller
                        << " line:" << line;
    std::int32_t localWidth = 1920;
    std::int32_t localHeight = 1080;
    layout_->localResolution(localWidth, localHeight);
    std::vector<shared::streaming::ScreenSource> list =
        layout_->screensWithResolutionType(second_screen_mode_, localWidth, localHeight);
    logAssignments();
    for (auto& screen : list) {
        screen.videoTrackIndex = capture_controller_.trackOfScreen(screen.id);
        ORVO_LOG_INFO(kTag) << "screen_id:" << screen.id << " video_track_index:" << screen.videoTrackIndex
                            << " choose_type:" << screen.resolutionType;
    }
    qz_pb::Message message;
    *message.mutable_screens() = support::protocol::pbConvertToScreenSources(list, index);
    shared::feature_flags::FeatureHelper* helper = context_.connection->featureHelper();
    bool sent = false;
    if (!helper || helper->peerCaptureSetting() < 1) {
        sent = sendTextData(message);
        ORVO_LOG_INFO(kTag) << "sendTextData send_seccuess:" << sent;
    } else {
        sent = sendControlData(message);
        ORVO_LOG_INFO(kTag) << "sendControlData send_seccuess:" << sent;
    }
    if (alsoAsSignal) streaming_.sendSignalData(context_.connection->currentHandle(), message);
    if (sent) layout_->rememberReportedScreens();
    return sent;
}

bool VideoSession::sendScreenInfo() { return sendScreenSources("sendScreenInfo", __LINE__, false); }

bool VideoSession::sendPendingScreenInfo() { return sendScreenSources("sendPendingScreenInfo", __LINE__, false); }

ScreenLayoutSnapshot VideoSession::screenLayoutSnapshot() const {
    ScreenLayoutSnapshot snapshot;
    snapshot.requestedTracks = capture_controller_.requestedTracks();
    snapshot.currentRect = capture_controller_.currentRect();
    if (layout_) snapshot.screens = layout_->screens();
    return snapshot;
}

void VideoSession::acquireSystemInfo(bool isRemote) {
    ORVO_LOG_INFO(kTag) << "isRemote:" << isRemote << " second_screen_mode_:" << second_screen_mode_;
    if (isRemote) {
        binding_.setScreenCaptured(false, -1);
        capture_controller_.stopAll();
        if (layout_) {
            std::int32_t screen = -1;
            layout_->open(&screen, second_screen_mode_);
        }
        MuteSettingManager::instance().start(capture_settings_.currentConfig().device_id);
        startVideoCapture(0, -1, scanScreens());
    }
    refreshScreenState();
    updateDesktopRect();
    sendScreenSources("acquireSystemInfo", __LINE__, false);
    sendCaptureChange();
    sendSystemLockState();
    gui_notifier_->publishRemoteSession();
    if (isRemote) reportConnectStartEvent(false);
    qos_reporter_->sendReport();
}

void VideoSession::reportConnectStartEvent(bool forceVirtualDisplay) {
    if (!layout_ || layout_->screens().empty()) return;
    const auto& screens = layout_->screens();
    std::int32_t primaryType = -1;
    for (const auto& screen : screens) {
        if (screen.isPrimary) primaryType = screen.resolutionType;
    }
    const std::int32_t resolutionKind =
        primaryType == qz_pb::ChooseType_FOLLOW_LOCAL ? 1 : (primaryType == qz_pb::ChooseType_RESOLUTION ? 2 : 0);
    std::int32_t screenKind = 3;
    if (forceVirtualDisplay) {
        screenKind = 4;
    } else if (screens.size() == 1 && screens.front().isSuperScreen) {
        screenKind = 1;
    } else if (std::any_of(screens.begin(), screens.end(), [](const auto& s) { return !s.isVirtual; })) {
        screenKind = 2;
    }
    layout_->reportConnectStart(resolutionKind, screenKind, capture_settings_.currentConfig().client_type);
}

void VideoSession::sendCaptureChange() {
    qz_pb::Message message;
    qz_pb::CaptureChange* change = message.mutable_capture_change();
    if (capture_controller_.mode() == CaptureMode::Desktop) {
        change->set_capture_type(qz_pb::CaptureChange::CT_DESKTOP);
        change->set_type_value(capture_controller_.screenOfTrack(0));
    } else {
        change->set_capture_type(qz_pb::CaptureChange::CT_NONE);
    }
    ORVO_LOG_INFO(kTag) << "CaptureMode=" << static_cast<int>(capture_controller_.mode())
                        << ", message length=" << message.ByteSizeLong();
    sendTextData(message);
}

void VideoSession::reportVideoError(int mode, int errorCode, const std::string& text, int typeValue) {
    ORVO_LOG_INFO(kTag) << "mode=" << mode << ", err_code=" << errorCode << ", type_value=" << typeValue
                        << ", error_msg=" << text;
    qz_pb::Message message;
    qz_pb::ReportError* report = message.mutable_report_error();
    if (mode >= 0 && mode <= 3) report->set_action(static_cast<qz_pb::ReportError::Action>(mode));
    report->set_error_code(errorCode);
    report->set_type_value(typeValue);
    if (!text.empty()) report->set_error_msg(text);
    if (sendTextData(message)) {
        ORVO_LOG_INFO(kTag) << "video_report_error result=sent code=" << errorCode;
    } else {
        ORVO_LOG_ERROR(kTag) << "video_report_error result=failed code=" << errorCode;
    }
}

void VideoSession::reportError(int errorCode, const std::string& text, int typeValue) {
    reportVideoError(static_cast<int>(capture_controller_.mode()), errorCode, text, typeValue);
}

void VideoSession::sendSystemLockState() {
    const bool locked = context_.system ? context_.system->sessionState().isLocked() : true;
    ORVO_LOG_INFO(kTag) << "is_system_locked=" << locked;
    qz_pb::Message message;
    qz_pb::SecureDesktopState* state = message.mutable_system_state_change()->mutable_sd_state();
    state->set_is_locked(locked);
    state->set_is_sas_shown(false);
    state->set_pos_x(-1);
    state->set_pos_y(-1);
    state->set_is_support_auto_logon(false);
    state->set_is_client_ui_ready(context_.ipcClientState && context_.ipcClientState->isClientUiReady());
    sendControlData(message);
}

void VideoSession::sendCaptureSettingSync(bool toClient, bool toController) {
    ORVO_LOG_INFO(kTag) << "send_2_client:" << toClient << " send_2_controller:" << toController;
    const VideoCaptureConfig& config = capture_settings_.currentConfig();
    const support::protocol::CaptureSettingValues values{config.fps, config.frame_quality, config.max_custom_bitrate,
                                                         static_cast<std::int32_t>(config.chroma_sampling)};
    const support::protocol::ResolutionChoice resolution{second_screen_resolution_.type,
                                                         second_screen_resolution_.width,
                                                         second_screen_resolution_.height,
                                                         second_screen_resolution_.dpi};
    const auto* screen = screenRecord(capture_controller_.screenOfTrack(0));
    const bool portrait = screen && screen->current.width < screen->current.height;
    qz_pb::Message message;
    *message.mutable_capture_setting_sync() =
        support::protocol::pbConvertToCaptureSettingSync(values, resolution, requested_fps_, portrait ? 1 : 0);
    if (toController) ORVO_LOG_INFO(kTag) << "sendControlData success:" << sendControlData(message);
}

void VideoSession::publishCaptureSettingResponse(const std::string& serialized) {
    gui_notifier_->publishCaptureSettingResponse(serialized);
}

void VideoSession::cleanupOnDisconnect() {
    const bool guiConnected = gui_notifier_->isConnected();
    ORVO_LOG_INFO(kTag) << "video_disconnect event=cleanup ipc_connected=" << guiConnected
                        << " second_screen_mode=" << second_screen_mode_;
    binding_.setScreenCaptured(false, -1);
    capture_controller_.reset();
    capture_settings_.reset();
    if (shared::feature_flags::FeatureHelper* helper = context_.connection->featureHelper()) {
        helper->clearPeerFeatureFlags();
    }
    if (layout_) layout_->close(guiConnected, second_screen_mode_);
    MuteSettingManager::instance().stop();
}

void VideoSession::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    ORVO_LOG_INFO(kTag) << "";
    binding_.setScreenCaptured(false, -1);
    lifecycle_->stopRetryTimer();
    layout_check_timer_.stop();
    weak_->invalidate();
}

bool VideoSession::isControllerConnected() const { return lifecycle_->isConnected(); }

utils::Signal<>& VideoSession::displayPeerReadyEvent() { return lifecycle_->peerReadySignal(); }

void VideoSession::setCursorCaptureCallback(std::function<void(bool)> callback) {
    cursor_capture_changed_ = std::move(callback);
}

const shared::streaming::ScreenSource* VideoSession::screenRecord(int screenId) const {
    return layout_ ? layout_->findScreen(screenId) : nullptr;
}

std::vector<shared::streaming::ScreenSource> VideoSession::scanScreens() const {
    return layout_ ? layout_->scanScreens() : std::vector<shared::streaming::ScreenSource>{};
}

void VideoSession::logAssignments() const {
    for (const auto& [track, screen] : capture_controller_.tracks()) {
        ORVO_LOG_INFO(kTag) << "video_track_index:" << track << " screen_id: " << screen;
    }
}

}  // namespace host
