#include "client_core/video/model/submodel/video_screen_model.h"

#include "client_core/connection/control_connection_session.h"
#include "client_core/util/control_define.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_line.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Screen";
constexpr int32_t kCustomQuality = 5;
constexpr int32_t kBitsPerMegabit = 1000000;

qz_pb::SimpleAction* simpleAction(qz_pb::Message& message, qz_pb::SimpleAction::ActionType action) {
    auto* simple = message.mutable_simple_action();
    simple->set_action(action);
    return simple;
}

}  // namespace

VideoScreenModel::VideoScreenModel(std::string deviceId, std::shared_ptr<ISessionPeer> peer)
    : device_id_(std::move(deviceId)), peer_(std::move(peer)) {}

bool VideoScreenModel::checkScreenResolution(int32_t screen, int32_t width, int32_t height) const {
    if (!screen_state_) {
        ORVO_LOG_ERROR(kTag) << "screen_resolution_check result=failed reason=screen_state_unavailable";
        return false;
    }
    for (const auto& mode : screen_state_->screenModes(screen)) {
        const bool pixelSize = mode.pixelWidth >= 1 && mode.pixelHeight >= 1;
        const int32_t w = pixelSize ? mode.pixelWidth : mode.width;
        const int32_t h = pixelSize ? mode.pixelHeight : mode.height;
        if (w == width && h == height) return true;
    }
    return false;
}

void VideoScreenModel::selectScreenResolution(int32_t chosenWidth, int32_t chosenHeight, int32_t localWidth,
                                              int32_t localHeight) {
    chosen_width_ = chosenWidth;
    chosen_height_ = chosenHeight;
    local_width_ = localWidth;
    local_height_ = localHeight;
    ORVO_LOG_INFO(kTag) << "screen_resolution result=selected config_width=" << chosenWidth
                        << " config_height=" << chosenHeight << " local_width=" << localWidth
                        << " local_height=" << localHeight;
}

void VideoScreenModel::fillVideoConnectConfig(VideoConnectConfig& config) const {
    config.resolutionWidth = chosen_width_;
    config.resolutionHeight = chosen_height_;
    config.localWidth = local_width_;
    config.localHeight = local_height_;
    if (!screen_state_) return;
    int autoQuality = 0;
    config.videoQuality = util::toProtocolVideoQuality(screen_state_->currentVideoQuality(&autoQuality));
    config.autoFrameQuality = util::toProtocolVideoQuality(autoQuality);
    config.trueColor = screen_state_->trueColorEnabled();
    config.enableHdr = screen_state_->hdrEnabled();
    config.maxCustomBitrate = screen_state_->customBitrate();
}

void VideoScreenModel::armInitialRenderConfig() {
    render_config_armed_ = true;
    render_config_sent_ = false;
}

void VideoScreenModel::sendRenderConfig(bool initial, const BitrateLimitProvider& limit, const ConfigSender& sender,
                                        config::UserDevicePreferences* preferences) {
    if (!screen_state_) {
        if (!initial || (render_config_armed_ && !render_config_sent_)) {
            ORVO_LOG_ERROR(kTag) << "render_config_send result=failed reason=screen_state_unavailable";
        }
        return;
    }
    if (initial) {
        if (!render_config_armed_ || render_config_sent_) return;
        render_config_sent_ = true;
    }
    int32_t screen = -1;
    for (const auto& source : screen_state_->screenSources()) {
        if (source.isPrimary) {
            screen = source.id;
            break;
        }
    }
    VideoRenderConfig config = screen_state_->renderConfig(screen, true);
    if (limit) {
        if (const std::optional<int32_t> mbps = limit()) {
            bool stored = false;
            const int32_t configured = preferences ? preferences->customBitrate(device_id_, 0, &stored) : 0;
            if (stored && configured > *mbps) {
                ORVO_LOG_WARN(kTag) << "bitrate_limit result=applied source=preference configured_mbps=" << configured
                                    << " limit_mbps=" << *mbps;
                preferences->setCustomBitrate(device_id_, *mbps);
            }
            // The limit is small (tens of Mbit/s); the product stays in range.
            const int64_t limitBps = static_cast<int64_t>(*mbps) * kBitsPerMegabit;
            if (screen_state_->currentVideoQuality(nullptr) == kCustomQuality && config.maxCustomBitrate > limitBps) {
                ORVO_LOG_WARN(kTag) << "bitrate_limit result=applied source=runtime configured_bps="
                                    << config.maxCustomBitrate << " limit_mbps=" << *mbps;
                screen_state_->setCurrentVideoQualityBitrate(kCustomQuality, static_cast<int32_t>(limitBps));
                config.maxCustomBitrate = static_cast<int32_t>(limitBps);
            }
        }
    }
    if (!sender) {
        ORVO_LOG_ERROR(kTag) << "render_config_send result=failed reason=sender_unavailable";
        return;
    }
    ORVO_LOG_INFO(kTag) << "render_config_send result=requested screen_id=" << screen << " width=" << config.width
                        << " height=" << config.height << " fps=" << config.frameRate
                        << " bitrate=" << config.maxCustomBitrate;
    int64_t requestId = 0;
    sender(screen, config, requestId);
}

std::optional<ConnectionScreenInfo> VideoScreenModel::holdScreenInfo(const ConnectionScreenInfo& info, bool ready) {
    std::lock_guard lock(held_screens_mutex_);
    if (ready) return info;
    held_screen_info_ = info;
    held_info_pending_ = true;
    return std::nullopt;
}

std::optional<ConnectionScreenInfo> VideoScreenModel::takeHeldScreenInfo() {
    std::lock_guard lock(held_screens_mutex_);
    if (!held_info_pending_) return std::nullopt;
    held_info_pending_ = false;
    return held_screen_info_;
}

void VideoScreenModel::clearHeldScreenInfo() {
    std::lock_guard lock(held_screens_mutex_);
    held_info_pending_ = false;
    held_screen_info_ = {};
}

bool VideoScreenModel::beginRpc(qz_pb::Message& message, const char* event, bool needPbChannel) {
    if (!peer_->available() || (needPbChannel && !peer_->isPbConnected())) {
        ORVO_LOG_ERROR(kTag) << event << " result=failed reason=connection_unavailable";
        return false;
    }
    const uint64_t seq = peer_->nextMessageSequence();
    if (seq == 0) {
        ORVO_LOG_ERROR(kTag) << event << " result=failed reason=sequence_unavailable";
        return false;
    }
    message.set_seq(static_cast<int64_t>(seq));
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(static_cast<int64_t>(seq));
    return true;
}

bool VideoScreenModel::sendLogged(const qz_pb::Message& message, const char* event) {
    if (peer_->sendDomainMessage(message)) {
        ORVO_LOG_INFO(kTag) << event << " result=success";
        return true;
    }
    ORVO_LOG_ERROR(kTag) << event << " result=failed reason=send_failed";
    return false;
}

bool VideoScreenModel::updateScreensaver() {
    qz_pb::Message message;
    if (!beginRpc(message, "screensaver_update", true)) return false;
    message.mutable_rpc_request()->mutable_update_screen_saver_req();
    return sendLogged(message, "screensaver_update");
}

void VideoScreenModel::sendCaptureAction(int32_t action, int32_t screen, const char* event) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << event << " result=failed reason=connection_unavailable";
        return;
    }
    qz_pb::Message message;
    auto* simple = simpleAction(message, static_cast<qz_pb::SimpleAction::ActionType>(action));
    simple->set_args("{ \"screen_id\":" + std::to_string(screen) + "}");
    sendLogged(message, event);
}

void VideoScreenModel::restartScreenCapture(int32_t screen) {
    sendCaptureAction(qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE, screen, "screen_capture_restart");
}

void VideoScreenModel::stopScreenCapture(int32_t screen) {
    sendCaptureAction(qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE, screen, "screen_capture_stop");
}

void VideoScreenModel::createVirtualDisplay(int32_t width, int32_t height, int64_t& sequence) {
    qz_pb::Message message;
    if (!beginRpc(message, "virtual_display_create")) return;
    ORVO_LOG_INFO(kTag) << "virtual_display_create result=requested width=" << width << " height=" << height;
    auto* request = message.mutable_rpc_request()->mutable_create_virtual_display_req();
    auto* resolution = request->add_local_resolution();
    resolution->set_width(width);
    resolution->set_height(height);
    request->set_virtual_display_count(1);
    sequence = message.seq();
    sendLogged(message, "virtual_display_create");
}

std::pair<int64_t, bool> VideoScreenModel::removeVirtualDisplay(int32_t screen) {
    qz_pb::Message message;
    if (!beginRpc(message, "virtual_display_remove")) return {0, false};
    message.mutable_rpc_request()->mutable_remove_virtual_display_req()->add_screen_id(screen);
    const bool sent = sendLogged(message, "virtual_display_remove");
    return {message.seq(), sent};
}

void VideoScreenModel::quitSuperScreen() {
    qz_pb::Message message;
    if (!beginRpc(message, "super_screen_quit")) return;
    message.mutable_rpc_request()->mutable_quit_super_screen();
    sendLogged(message, "super_screen_quit");
}

void VideoScreenModel::enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale) {
    enterSuperScreen(width, height, dpiScale, qz_pb::EnterSuperScreenRequest::REASON_MANUAL, 0);
}

void VideoScreenModel::enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale, int32_t fpsCount) {
    enterSuperScreen(width, height, dpiScale, qz_pb::EnterSuperScreenRequest::REASON_FPS_NOT_SUPPORT, fpsCount);
}

void VideoScreenModel::enterSuperScreen(int32_t width, int32_t height, int32_t dpiScale, int32_t reason,
                                        int32_t fpsCount) {
    qz_pb::Message message;
    if (!beginRpc(message, "super_screen_enter")) return;
    ORVO_LOG_INFO(kTag) << "super_screen_enter result=requested width=" << width << " height=" << height
                        << " dpi_scale=" << dpiScale << " reason=" << reason;
    auto* request = message.mutable_rpc_request()->mutable_enter_super_screen_req();
    request->set_reason(static_cast<qz_pb::EnterSuperScreenRequest::EnterReason>(reason));
    request->mutable_resolution()->set_width(width);
    request->mutable_resolution()->set_height(height);
    request->set_dpi_scale(dpiScale);
    if (reason == qz_pb::EnterSuperScreenRequest::REASON_FPS_NOT_SUPPORT) {
        request->mutable_enter_fps()->set_fps_count(fpsCount);
    }
    sendLogged(message, "super_screen_enter");
}

int32_t VideoScreenModel::updatePrivateScreen(bool checkVersion, int32_t type, const std::string& source) {
    qz_pb::Message message;
    if (!beginRpc(message, "private_screen_update")) return kPrivateScreenFailed;
    auto* request = message.mutable_rpc_request()->mutable_private_screen_setting();
    request->set_setting_source(source);
    const auto mapped = static_cast<qz_pb::PrivateScreenType>(type >= 1 && type <= 3 ? type : 0);
    if (!checkVersion) {
        request->set_privacy_type(mapped);
    } else {
        const auto features = peer_->featureHelper();
        if (!features || features->peerSystemMetrics() <= 2) {
            ORVO_LOG_WARN(kTag) << "private_screen_update result=unsupported reason=system_metrics_version";
            return kPrivateScreenUnsupported;
        }
        if (features->peerPrivateScreen() > 1) {
            request->set_privacy_type(mapped);
        } else if (type == 0) {
            request->set_enable(false);
        } else if (type == 2) {
            request->set_enable(true);
        } else if (type == 3) {
            ORVO_LOG_WARN(kTag) << "private_screen_update result=unsupported reason=privacy_mode_version";
            return kPrivateScreenUnsupported;
        }
    }
    ORVO_LOG_INFO(kTag) << "private_screen_update result=requested type=" << type
                        << " has_source=" << (source.empty() ? 0 : 1);
    if (peer_->sendDomainMessage(message)) {
        ORVO_LOG_INFO(kTag) << "private_screen_update result=success type=" << type;
        return kPrivateScreenSent;
    }
    ORVO_LOG_ERROR(kTag) << "private_screen_update result=failed reason=send_failed";
    return kPrivateScreenFailed;
}

int32_t VideoScreenModel::setAutoLock(bool enabled) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "auto_lock_update result=failed reason=connection_unavailable";
        return 0;
    }
    const auto features = peer_->featureHelper();
    if (!features || features->peerSimpleAction() <= 1) {
        ORVO_LOG_WARN(kTag) << "auto_lock_update result=unsupported";
        return -1;
    }
    qz_pb::Message message;
    simpleAction(message, qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK)->set_value(enabled ? 2 : 1);
    if (peer_->sendDomainMessage(message)) {
        ORVO_LOG_INFO(kTag) << "auto_lock_update result=success enabled=" << (enabled ? 1 : 0);
        return 1;
    }
    ORVO_LOG_ERROR(kTag) << "auto_lock_update result=failed reason=send_failed enabled=" << (enabled ? 1 : 0);
    return 0;
}

int32_t VideoScreenModel::setVirtualDriver(bool enabled) {
    if (!peer_->available()) {
        ORVO_LOG_ERROR(kTag) << "virtual_driver_update result=failed reason=connection_unavailable";
        return 2;
    }
    const auto features = peer_->featureHelper();
    if (!features || features->peerVirtualMouseDevice() <= 0) {
        ORVO_LOG_WARN(kTag) << "virtual_driver_update result=unsupported";
        return -1;
    }
    qz_pb::Message message;
    if (!beginRpc(message, "virtual_driver_update")) return 2;
    message.mutable_rpc_request()->mutable_mouse_switch_request()->set_enable(enabled);
    if (peer_->sendDomainMessage(message)) {
        ORVO_LOG_INFO(kTag) << "virtual_driver_update result=success enabled=" << (enabled ? 1 : 0);
        return 0;
    }
    ORVO_LOG_ERROR(kTag) << "virtual_driver_update result=failed reason=send_failed enabled=" << (enabled ? 1 : 0);
    return 2;
}

}  // namespace client_core::video
