// The session model's operations that steer the connection: session start
// and stop, the connection's reports and upgrade steps, viewing-mode
// drawing and the controlled side's sound.

#include <chrono>
#include <ctime>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/video/model/video_model.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";
constexpr float kStrokeLineWidth = 3.0f;
constexpr uint32_t kStrokeColor = 0xFFFF4444;  // opaque red, ARGB

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qz_pb::Message simpleAction(qz_pb::SimpleAction::ActionType action) {
    qz_pb::Message message;
    message.mutable_simple_action()->set_action(action);
    return message;
}

}  // namespace

// Session start and stop.

VideoConnectConfig VideoModel::videoConnectConfig(int32_t refreshRate) const {
    VideoConnectConfig config;
    config.refreshRate = refreshRate;
    config.fps = static_cast<int32_t>(last_frame_rate_code_);
    if (screen_model_) screen_model_->fillVideoConnectConfig(config);
    return config;
}

std::string VideoModel::startSession(const VideoSessionRequest& request) {
    if (!peer_->available()) return {};
    if (!applySessionRequestFlags(request)) return {};
    capture_start_pending_ = false;
    connectToConnectionModel();
    ControlConnectionStartRequest start;
    start.force_join = request.forceJoin;
    start.need_real_connect = true;
    start.source = request.source;
    start.source_id = request.sourceId;
    start.connect_flag = kConnectFlagDesktop;
    peer_->sendVideoConnectConfig(videoConnectConfig(request.refreshRate));
    peer_->setRemoteAssist(request.remoteAssist);
    if (request.remoteAssist) {
        setRemoteAssistSource(request.fromFavorite, request.favoriteText);
        if (start.source_id.empty()) utils::string::wideToUtf8(utils::generateUuid(), start.source_id);
        peer_->connectRemoteAssist(start, request.remoteAssistOptions, request.accessCode);
        return start.source_id;
    }
    config::ConfigStore* store = configStore();
    if (peer_->isPbConnected()) {
        capture_start_pending_ = true;
        peer_->addConnectFlags(kConnectFlagDesktop);
        peer_->activateControlSession();
        if (store) store->userDevicePreferences().setLastConnectedDevice(device_id_);
        onPbConnected();
        return {};
    }
    // The peer captures nothing until asked: a new attempt, like a
    // connection already shared with file transfer or port mapping, asks
    // once the protocol channel is up.
    capture_start_pending_ = true;
    if (peer_->hasConnectFlags(kConnectFlagFileTransfer) || peer_->hasConnectFlags(kConnectFlagPortMapping)) {
        peer_->activateControlSession();
    }
    if (start.source_id.empty()) start.source_id = peer_->takeRequestTimestamp();
    peer_->startControlSession(start);
    if (store) store->userDevicePreferences().setLastConnectedDevice(device_id_);
    return start.source_id;
}

void VideoModel::stopSession() {
    capture_start_pending_ = false;
    peer_->stopControlSession();
}

void VideoModel::exitSignalRoom() {
    capture_start_pending_ = false;
    peer_->exitSignalRoom();
}

void VideoModel::reportConnectionResult(bool success, int32_t code, int32_t screenCount) {
    if (auto model = connection_lookup_.connectionModel()) {
        model->reportConnectionResult(success, code, screenCount, controlled_version_, remote_assist_from_favorite_);
    }
}

void VideoModel::resetErrorReportData() {
    if (auto model = connection_lookup_.connectionModel()) model->resetErrorReportData();
}

void VideoModel::syncClipboardState(bool blocked) {
    if (!peer_->available()) {
        ORVO_LOG_WARN(kTag) << "clipboard_sync result=failed device_id=" << device_id_ << " blocked=" << blocked
                            << " reason=connection_unavailable";
        return;
    }
    peer_->syncClipboardState(blocked);
}

void VideoModel::setRemoteAssistSource(bool fromFavorite, const std::string& text) {
    if (!peer_->available()) return;
    peer_->setRemoteAssist(true);
    peer_->setRemoteAssistSource(fromFavorite, text);
    remote_assist_from_favorite_ = fromFavorite;
    ORVO_LOG_INFO(kTag) << "remote_assist_source result=set from_favorite=" << (fromFavorite ? 1 : 0)
                        << " has_text=" << (text.empty() ? 0 : 1);
}

void VideoModel::sendReleaseTrigger(bool immediate, ReleaseTriggerScene scene) {
    if (auto model = connection_lookup_.connectionModel()) model->sendRealseTrigger(immediate, scene);
    release_trigger_signal_.emit(this);
}

void VideoModel::finishControlledUpgrade(const std::string& source, int32_t step) {
    if (auto model = connection_lookup_.connectionModel()) model->finishControlledUpgrade(source, step);
}

void VideoModel::reconnectWithNewId(const std::string& id, int32_t reason) {
    ORVO_LOG_INFO(kTag) << "session_reconnect result=requested reason=" << reason;
    peer_->reconnectWithNewId(id);
}

void VideoModel::stopControlledUpgradeAcquire() {
    if (auto model = connection_lookup_.connectionModel()) model->stopControlledUpgradeAcquire();
}

// Viewing-mode drawing.

DrawRequestResult VideoModel::sendDrawRequest(const qz_pb::DrawRequest& request, const char* type) {
    if (!peer_->available()) {
        ORVO_LOG_WARN(kTag) << "draw_request_send result=failed request_type=" << type
                            << " reason=connection_unavailable";
        return {};
    }
    const uint64_t seq = peer_->nextMessageSequence();
    if (seq == 0) {
        ORVO_LOG_WARN(kTag) << "draw_request_send result=failed request_type=" << type
                            << " reason=sequence_unavailable";
        return {};
    }
    qz_pb::Message message;
    message.set_seq(static_cast<int64_t>(seq));
    message.set_timestamp(nowMs());
    auto* rpc = message.mutable_rpc_request();
    rpc->mutable_request_header()->set_request_id(static_cast<int64_t>(seq));
    *rpc->mutable_draw_req() = request;
    if (!peer_->sendDomainMessage(message)) {
        ORVO_LOG_WARN(kTag) << "draw_request_send result=failed request_type=" << type
                            << " reason=transport sequence=" << seq;
        return {};
    }
    return {static_cast<int64_t>(seq), true};
}

DrawRequestResult VideoModel::sendDrawToggle(bool enable) {
    qz_pb::DrawRequest request;
    request.mutable_toggle_request()->set_enable(enable);
    const DrawRequestResult result = sendDrawRequest(request, "toggle");
    if (result.sent) {
        ORVO_LOG_INFO(kTag) << "view_mode_draw_toggle result=sent enable=" << (enable ? 1 : 0)
                            << " request_id=" << result.requestId;
    }
    return result;
}

DrawRequestResult VideoModel::sendDrawClear() {
    qz_pb::DrawRequest request;
    request.mutable_clear_request()->set_clear_type(qz_pb::DrawClearRequest::CLEAR_TYPE_ALL);
    const DrawRequestResult result = sendDrawRequest(request, "clear");
    if (result.sent) {
        ORVO_LOG_INFO(kTag) << "view_mode_draw_clear result=sent request_id=" << result.requestId;
    }
    return result;
}

DrawRequestResult VideoModel::sendDrawStroke(uint32_t strokeId, int32_t screenId,
                                             const std::vector<DrawStrokePoint>& points) {
    if (points.empty()) {
        ORVO_LOG_WARN(kTag) << "view_mode_draw_stroke result=failed reason=empty_points stroke_id=" << strokeId
                            << " screen_id=" << screenId;
        return {};
    }
    qz_pb::DrawRequest request;
    auto* stroke = request.mutable_stroke_request();
    stroke->set_stroke_id(strokeId);
    for (const DrawStrokePoint& point : points) {
        auto* added = stroke->add_points();
        added->set_x(point.x);
        added->set_y(point.y);
    }
    stroke->set_screen_id(screenId);
    stroke->set_line_width(kStrokeLineWidth);
    stroke->set_color(kStrokeColor);
    const DrawRequestResult result = sendDrawRequest(request, "stroke");
    if (result.sent) {
        ORVO_LOG_INFO(kTag) << "view_mode_draw_stroke result=sent stroke_id=" << strokeId << " screen_id=" << screenId
                            << " point_count=" << points.size() << " request_id=" << result.requestId;
    }
    return result;
}

std::optional<std::pair<float, float>> VideoModel::addAnnotationPoint(int32_t screen, int32_t x, int32_t y,
                                                                      const std::string& source) {
    if (input_model_) return input_model_->mapAnnotationPoint(screen, x, y, controlled_version_4_plus_, source);
    ORVO_LOG_WARN(kTag) << "view_mode_annotation result=stroke_point_rejected reason=input_model_unavailable source="
                        << source << " screen_id=" << screen << " local_x=" << x << " local_y=" << y;
    return std::nullopt;
}

// Controlled-side sound.

bool VideoModel::canMuteControlledSound() const {
    const auto features = peer_->available() ? peer_->featureHelper() : nullptr;
    return features && features->peerSimpleAction() >= qz_pb::FF_SIMPLE_ACTION_MUTING;
}

int VideoModel::muteControlledSound(bool enable) {
    if (!canMuteControlledSound()) return -1;
    ORVO_LOG_INFO(kTag) << "muteControlledSound enable:" << (enable ? 1 : 0);
    const auto action =
        enable ? qz_pb::SimpleAction::ACTION_TYPE_MUTE_SYSTEM : qz_pb::SimpleAction::ACTION_TYPE_MUTE_RESTORE;
    if (!peer_->sendDomainMessage(simpleAction(action))) return 0;
    return restoreSoundAfterConnect(enable) == 1 ? 1 : 2;
}

int VideoModel::restoreSoundAfterConnect(bool enable) {
    if (!canMuteControlledSound()) return -1;
    ORVO_LOG_INFO(kTag) << "restoreSoundAfterConnect enable:" << (enable ? 1 : 0);
    const auto action =
        enable ? qz_pb::SimpleAction::ACTION_TYPE_MUTE_TEMPORARY : qz_pb::SimpleAction::ACTION_TYPE_MUTE_PERMANENT;
    return peer_->sendDomainMessage(simpleAction(action)) ? 1 : 0;
}

DrawRequestResult VideoModel::sendVirtualAudioPolicy(int32_t policy) {
    if (!peer_->available() || !peer_->isPbConnected()) {
        ORVO_LOG_ERROR(kTag) << "sendVirtualAudioPolicy failed, connection model invalid or pb disconnected";
        return {};
    }
    const uint64_t seq = peer_->nextMessageSequence();
    if (seq == 0) return {};
    qz_pb::Message message;
    message.set_seq(static_cast<int64_t>(seq));
    auto* rpc = message.mutable_rpc_request();
    rpc->mutable_request_header()->set_request_id(static_cast<int64_t>(seq));
    rpc->mutable_virtual_audio_driver_policy_req()->set_policy(policy);
    const bool sent = peer_->sendDomainMessage(message);
    ORVO_LOG_INFO(kTag) << "sendVirtualAudioPolicy policy:" << policy << ", ret:" << (sent ? 1 : 0);
    return {static_cast<int64_t>(seq), sent};
}

void VideoModel::startAudioRender() {
    if (media_model_) media_model_->startAudioRender();
}

void VideoModel::stopAudioRender() {
    if (media_model_) media_model_->stopAudioRender();
}

}  // namespace client_core::video
