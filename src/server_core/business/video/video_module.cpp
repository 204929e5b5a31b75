#include "server_core/business/video/video_module.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/i_system_services.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Display";
constexpr int32_t kIpcChangeCaptureSetting = 33;
constexpr int32_t kIpcSetBitrateLimit = 46;
constexpr int32_t kIpcMessageTypes[] = {kIpcChangeCaptureSetting, kIpcSetBitrateLimit};
constexpr int32_t kControllerMessageTypes[] = {qz_pb::Message::kSimpleAction, qz_pb::Message::kCaptureConfig,
                                               qz_pb::Message::kRpcRequest, qz_pb::Message::kQuerySystemState};
constexpr int64_t kConfigAll = 0;
constexpr int64_t kConfigFps = 1;
constexpr int64_t kConfigFrameQuality = 2;
constexpr int64_t kConfigCursor = 4;
constexpr int64_t kConfigScreen = 8;
constexpr int64_t kConfigResolution = 16;
// A request that applies nothing is answered with this code, so the
// controller does not take an ignored request for an applied one.
constexpr int32_t kUnappliedRequest = -1;

bool parseKind(const foundation::ControllerMessage& message, int32_t kind, qz_pb::Message& envelope) {
    if (message.type != kind || (message.size != 0 && !message.data)) return false;
    if (message.size > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    return envelope.ParseFromArray(message.data, static_cast<int>(message.size)) && envelope.which_case() == kind;
}

// A JSON member of an IPC payload, read leniently; false (logged) on any failure.
template <typename Read>
bool readIpcMember(const std::string& payload, const char* key, Read read) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(payload, root, error)) {
        ORVO_LOG_ERROR(kTag) << "display ipc parse failed reason=invalid_payload";
        return false;
    }
    const nlohmann::json* member = utils::json::findMember(root, key);
    if (!member || !read(*member, error)) {
        ORVO_LOG_ERROR(kTag) << "display ipc parse failed reason=invalid_field";
        return false;
    }
    return true;
}

VideoCaptureConfig settingsFromRequest(const qz_pb::CaptureSettingRequest& request) {
    VideoCaptureConfig config;
    config.fps = support::protocol::pbReadFps(request.fps());
    config.frame_quality = support::protocol::pbReadVideoQuality(request.frame_quality());
    config.auto_frame_quality = support::protocol::pbReadAutoFrameQuality(request.auto_frame_quality());
    config.cursor_capture = request.cursor_capture();
    config.enable_hdr = request.enable_hdr();
    config.chroma_sampling = static_cast<uint32_t>(support::protocol::pbReadChormaSampling(request.chorma_format()));
    config.max_custom_bitrate = request.max_custom_bitrate();
    config.codec = static_cast<uint32_t>(support::protocol::pbReadCodecType(request.codec_type()));
    config.max_scale_width = static_cast<uint32_t>(std::max(request.max_scale_width(), 0));
    config.max_scale_height = static_cast<uint32_t>(std::max(request.max_scale_height(), 0));
    config.fps_count = request.fpscount();
    return config;
}

ResolutionRequest resolutionFromRequest(const qz_pb::CaptureSettingRequest& request) {
    const bool pixels = request.resolution_pixel_width() > 0 && request.resolution_pixel_height() > 0;
    return {request.resolution_type(), pixels ? request.resolution_pixel_width() : request.resolution_width(),
            pixels ? request.resolution_pixel_height() : request.resolution_height(), request.dpi_scale()};
}

}  // namespace

VideoModule::VideoModule(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                         std::shared_ptr<AutoLockSettingManager> autoLock,
                         std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock,
                         std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess,
                         DisplayLayout::Environment displayEnvironment)
    : context_(&context),
      modules_(modules),
      auto_lock_settings_(autoLock ? std::move(autoLock) : std::make_shared<AutoLockSettingManager>()),
      connection_auto_lock_(std::move(connectionAutoLock)),
      weak_(utils::thread_runtime::makeWeakCallbackSource()) {
    utils::thread_runtime::ILoopRunner* mainLoop = context.runtime ? context.runtime->mainLoop() : nullptr;
    if (!context.connection || !context.streaming || !mainLoop) return;
    display_layout_ = std::make_unique<DisplayLayout>(connection_auto_lock_.get(), std::move(displayEnvironment));
    desktop_binding_ =
        std::make_unique<LinuxDesktopBinding>(*context.connection, *context.streaming, *mainLoop, std::move(desktopAccess));
    desktop_binding_->start();
    draw_overlay_ = DrawOverlay::create();
    desktop_binding_->desktopTargetsChanged().connect(utils::makeSignalSlot<>(this, &VideoModule::onDesktopChanged));
    video_session_ = std::make_unique<VideoSession>(
        context, display_layout_.get(), [this](bool poBo) { modules_.onVideoSessionStateChanged(poBo); },
        bitrate_settings_, *auto_lock_settings_, *desktop_binding_);
    connectSignals();
}

VideoModule::~VideoModule() {
    deinitialize();
    video_session_.reset();
    display_layout_.reset();
    desktop_binding_.reset();
}

void VideoModule::connectSignals() {
    foundation::BusinessContext& context = *context_;
    VideoSession* session = video_session_.get();
    context.streaming->statisticsSignal().connect(
        utils::makeSignalSlot<const foundation::ConnectionStatistics>(session, &VideoSession::onConnectionStatistics));
    context.connection->activeChangedSignal().connect(
        utils::makeSignalSlot<const bool>(session, &VideoSession::onControllerConnected));
    context.connection->activeChangedSignal().connect(
        utils::makeSignalSlot<const bool>(this, &VideoModule::onControlConnectionStateChanged));
    context.connection->currentHandleChangedSignal().connect(
        utils::makeSignalSlot<const uint32_t>(session, &VideoSession::onConnectionHandleChanged));
    context.streaming->newControlSignal().connect(
        utils::makeSignalSlot<const foundation::ConnectionData>(session, &VideoSession::onConnectionData));
    context.streaming->captureFailureSignal().connect(
        utils::makeSignalSlot<const foundation::CaptureFailure>(session, &VideoSession::onEventCaptureFailed));
    signals_connected_ = true;
}

void VideoModule::disconnectSignals() {
    if (!video_session_ || !signals_connected_ || !context_) return;
    foundation::BusinessContext& context = *context_;
    VideoSession* session = video_session_.get();
    context.connection->activeChangedSignal().disconnect(
        utils::makeSignalSlot<const bool>(session, &VideoSession::onControllerConnected));
    context.connection->activeChangedSignal().disconnect(
        utils::makeSignalSlot<const bool>(this, &VideoModule::onControlConnectionStateChanged));
    desktop_binding_->desktopTargetsChanged().disconnect(utils::makeSignalSlot<>(this, &VideoModule::onDesktopChanged));
    context.connection->currentHandleChangedSignal().disconnect(
        utils::makeSignalSlot<const uint32_t>(session, &VideoSession::onConnectionHandleChanged));
    context.streaming->captureFailureSignal().disconnect(
        utils::makeSignalSlot<const foundation::CaptureFailure>(session, &VideoSession::onEventCaptureFailed));
    context.streaming->newControlSignal().disconnect(
        utils::makeSignalSlot<const foundation::ConnectionData>(session, &VideoSession::onConnectionData));
    context.streaming->statisticsSignal().disconnect(
        utils::makeSignalSlot<const foundation::ConnectionStatistics>(session, &VideoSession::onConnectionStatistics));
    signals_connected_ = false;
}

void VideoModule::initialize(foundation::BusinessContext& context) {
    context_ = &context;
    initialized_ = true;
    weak_->renew();
    if (context.system) {
        context.system->sessionState().lockStateChanged().connect(
            utils::makeSignalSlot<bool>(this, &VideoModule::onLockStateChanged));
    }
}

void VideoModule::deinitialize() {
    if (initialized_ && context_ && context_->system) {
        context_->system->sessionState().lockStateChanged().disconnect(
            utils::makeSignalSlot<bool>(this, &VideoModule::onLockStateChanged));
    }
    weak_->invalidate();
    disableDrawOverlay();
    disconnectSignals();
    draw_overlay_.reset();
    if (video_session_) video_session_->shutdown();
    if (desktop_binding_) desktop_binding_->stop();
    initialized_ = false;
}

std::span<const int32_t> VideoModule::controllerMessageTypes() const { return kControllerMessageTypes; }

bool VideoModule::onControllerMessage(const foundation::ControllerMessage& message) {
    return handleEcho(message) || handleSimpleAction(message) || handleCaptureConfig(message) ||
           handleQuerySystemState(message) || handleRpcRequest(message);
}

bool VideoModule::sendToController(qz_pb::Message& message) {
    if (!context_ || !context_->connection) return false;
    foundation::IConnectionContext* current = context_->connection->currentConnection();
    return current && current->sendControlData(message.SerializeAsString());
}

bool VideoModule::handleCaptureConfig(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (!parseKind(message, qz_pb::Message::kCaptureConfig, envelope) || !video_session_) return false;
    const qz_pb::CaptureConfig& config = envelope.capture_config();
    std::vector<CaptureConfigError> errors;
    const int32_t fps = support::protocol::pbReadCaptureConfigFps(config.fps());
    const int32_t quality = support::protocol::pbReadCaptureConfigQuality(config.frame_quality());
    switch (config.config_flag()) {
        case kConfigAll: {
            VideoCaptureConfig settings;
            settings.client_type = support::protocol::pbReadCaptureConfigClientType(config.client());
            settings.fps = fps;
            settings.frame_quality = quality;
            settings.cursor_capture = config.cursor_capture();
            video_session_->applyCaptureConfig(config.screen_id(), settings,
                                               {1, config.resolution_width(), config.resolution_height(), 0}, errors,
                                               false);
            if (errors.empty()) errors.push_back({kUnappliedRequest, "invalid argument", ""});
            break;
        }
        case kConfigFps: video_session_->setCaptureFps(fps, errors); break;
        case kConfigFrameQuality: video_session_->setCaptureFrameQuality(quality, errors); break;
        case kConfigCursor: video_session_->setCaptureCursorCapture(config.cursor_capture(), errors); break;
        case kConfigScreen: video_session_->setCaptureScreen(config.screen_id(), errors); break;
        case kConfigResolution:
            video_session_->setCaptureResolution(config.resolution_width(), config.resolution_height(), errors);
            break;
        default: errors.push_back({kUnappliedRequest, "invalid argument", ""}); break;
    }
    const int32_t code = errors.empty() ? 0 : errors.front().error_code;
    const std::string text = errors.empty() ? std::string() : errors.front().error_message;
    ORVO_LOG_INFO(kTag) << "req_seq=" << envelope.seq() << ", flag=" << config.config_flag() << ", err_code=" << code
                        << ", err_msg=" << text;
    qz_pb::Message reply;
    qz_pb::CaptureConfigResponse* response = reply.mutable_capture_config_response();
    response->set_request_seq(envelope.seq());
    response->set_config_flag(config.config_flag());
    response->set_err_code(code);
    if (!text.empty()) response->set_error_message(text);
    sendToController(reply);
    return true;
}

bool VideoModule::handleQuerySystemState(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (!parseKind(message, qz_pb::Message::kQuerySystemState, envelope)) return false;
    if (envelope.query_system_state().id() == qz_pb::QuerySystemState::SS_ID_SECURE_DESKTOP_STATE) {
        if (video_session_) video_session_->sendSystemLockState();
    } else {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << "handleQuerySystemState";
    }
    return true;
}

bool VideoModule::handleRpcRequest(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (!parseKind(message, qz_pb::Message::kRpcRequest, envelope)) return false;
    const qz_pb::RpcRequest& request = envelope.rpc_request();
    const int which = request.which_case();
    if (which >= qz_pb::RpcRequest::kCaptureSetting && which <= qz_pb::RpcRequest::kResolutionSetting) {
        handleCaptureSetting(request, false);
        return true;
    }
    return handleVideoCaptureRequest(request) || handleDrawRequest(request);
}

void VideoModule::handleCaptureSetting(const qz_pb::RpcRequest& request, bool fromClient) {
    ORVO_LOG_INFO(kTag) << "from_client:" << fromClient;
    if (!video_session_) return;
    std::vector<CaptureConfigError> errors;
    switch (request.which_case()) {
        case qz_pb::RpcRequest::kCaptureSetting: {
            const qz_pb::CaptureSettingRequest& setting = request.capture_setting();
            ORVO_LOG_INFO(kTag) << "auto_frame_quality:" << static_cast<int>(setting.auto_frame_quality());
            video_session_->applyCaptureConfig(setting.screen_id(), settingsFromRequest(setting),
                                               resolutionFromRequest(setting), errors, true);
            if (errors.empty()) errors.push_back({kUnappliedRequest, "invalid argument", ""});
            break;
        }
        case qz_pb::RpcRequest::kFpsSetting:
            video_session_->setCaptureFps(support::protocol::pbReadFps(request.fps_setting().fps()), errors);
            break;
        case qz_pb::RpcRequest::kVideoQualitySetting:
            video_session_->setCaptureFrameQuality(
                support::protocol::pbReadVideoQuality(request.video_quality_setting().frame_quality()), errors);
            break;
        case qz_pb::RpcRequest::kCursorSetting:
            video_session_->setCaptureCursorCapture(request.cursor_setting().cursor_capture(), errors);
            break;
        case qz_pb::RpcRequest::kResolutionSetting:
            video_session_->setCaptureResolution(request.resolution_setting().resolution_width(),
                                                 request.resolution_setting().resolution_height(), errors);
            break;
        default: return;
    }
    qz_pb::Message reply;
    qz_pb::RpcResponse* response = reply.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(
        request.has_request_header() ? request.request_header().request_id() : 0);
    qz_pb::CaptureSettingResponse* result = response->mutable_capture_setting();
    for (const CaptureConfigError& error : errors) {
        ORVO_LOG_INFO(kTag) << "err_code=" << error.error_code << ", err_msg=" << error.error_message
                            << ", error_detail=" << error.error_detail;
        qz_pb::Error* entry = result->add_errors();
        entry->set_error_code(error.error_code);
        entry->set_error_message(error.error_message);
        entry->set_error_detail(error.error_detail);
    }
    sendToController(reply);
    if (fromClient) video_session_->publishCaptureSettingResponse(reply.SerializeAsString());
}

std::span<const int32_t> VideoModule::ipcMessageTypes() const { return kIpcMessageTypes; }

bool VideoModule::onIpcMessage(const foundation::IpcMessage& message) {
    if (message.cmd == kIpcSetBitrateLimit) {
        handleSetBitrateLimit(message);
        return true;
    }
    if (message.cmd == kIpcChangeCaptureSetting) return handleChangeCaptureSetting(message);
    return false;
}

void VideoModule::handleSetBitrateLimit(const foundation::IpcMessage& message) {
    int32_t mbps = 0;
    if (!readIpcMember(message.payload, "bitrate_mbps", [&](const nlohmann::json& value, std::string& error) {
            return utils::json::readInteger(value, mbps, error, utils::json::ReadMode::Lenient);
        })) {
        return;
    }
    bitrate_settings_.update(mbps);
    ORVO_LOG_INFO(kTag) << "Received set_bitrate_limit: " << mbps << " Mbps";
}

bool VideoModule::handleChangeCaptureSetting(const foundation::IpcMessage& message) {
    std::string data;
    if (!readIpcMember(message.payload, "data", [&](const nlohmann::json& value, std::string& error) {
            return utils::json::readString(value, data, error, utils::json::ReadMode::Lenient);
        })) {
        return false;
    }
    qz_pb::Message envelope;
    if (!envelope.ParseFromString(utils::string::base64Decode(data)) ||
        envelope.which_case() != qz_pb::Message::kRpcRequest ||
        envelope.rpc_request().which_case() != qz_pb::RpcRequest::kCaptureSetting) {
        return false;
    }
    handleCaptureSetting(envelope.rpc_request(), true);
    bool needSync = false;
    readIpcMember(message.payload, "need_sync", [&](const nlohmann::json& value, std::string& error) {
        return utils::json::readBool(value, needSync, error, utils::json::ReadMode::Lenient);
    });
    if (needSync && video_session_) video_session_->sendCaptureSettingSync(false, true);
    return true;
}

bool VideoModule::onDataChannelData(const foundation::ChannelData& data) {
    if (!video_session_) return false;
    std::string name;
    if (data.data && data.size != 0) name.assign(reinterpret_cast<const char*>(data.data), data.size);
    video_session_->onDataChannelOpened(std::move(name));
    return true;
}

void VideoModule::onLockStateChanged(const bool& locked) {
    if (!context_ || !context_->runtime) return;
    auto task = utils::thread_runtime::makeGuardedTask(weak_->makeGuard(), [this, locked = bool(locked)] {
        if (context_ && video_session_ && video_session_->isControllerConnected()) {
            video_session_->sendSystemLockState();
            ORVO_LOG_INFO(kTag) << "lock_state_notify result=sent";
        } else {
            ORVO_LOG_INFO(kTag) << "lock_state_notify result=skipped reason=not_connected";
        }
        if (!draw_overlay_) return;
        if (locked) {
            draw_overlay_->hideForLock();
        } else if (isSessionActive() && !isSessionLocked()) {
            draw_overlay_->showAfterUnlock();
        }
    });
    if (!context_->runtime->mainLoop()->postTask(std::move(task))) {
        ORVO_LOG_WARN(kTag) << "draw_overlay result=lock_state_schedule_failed";
    }
}

void VideoModule::onControlConnectionStateChanged(const bool& connected) {
    if (connected || !context_ || !context_->runtime || !draw_overlay_) return;
    const int32_t owner = overlay_owner_handle_;
    auto task = utils::thread_runtime::makeGuardedTask(weak_->makeGuard(), [this, owner] {
        if (!draw_overlay_ || !draw_overlay_->isEnabled() || owner == 0 || owner != overlay_owner_handle_ ||
            !context_ || context_->connection->currentConnection()) {
            return;
        }
        disableDrawOverlay();
        ORVO_LOG_INFO("Server.Draw") << "draw_overlay result=disabled reason=control_connection_disconnected";
    });
    if (!context_->runtime->mainLoop()->postTask(std::move(task))) {
        ORVO_LOG_WARN(kTag) << "draw_overlay result=disconnect_schedule_failed";
    }
}

void VideoModule::onDesktopChanged() {
    if (!draw_overlay_ || !draw_overlay_->isEnabled()) return;
    disableDrawOverlay();
    ORVO_LOG_WARN("Server.Draw") << "draw_overlay result=disabled reason=desktop_changed";
}

void VideoModule::onControllerConnectionClosed(int32_t handle) {
    if (handle == 0 || !context_ || !desktop_binding_) return;
    desktop_binding_->onControllerConnectionClosed(handle);
    if (draw_overlay_ && handle == overlay_owner_handle_) disableDrawOverlay();
}

void VideoModule::onControlledSessionEnd() {
    if (!context_ || !desktop_binding_) return;
    desktop_binding_->reset();
    disableDrawOverlay();
}

}  // namespace host::business::video
