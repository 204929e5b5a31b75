#include "server_core/business/video/video_messages.h"

#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "server_core/business/video/settings/video_capture_settings.h"
#include "server_core/business/video/video_module.h"
#include "server_core/business/video/video_session.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/streaming_events.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr std::uint64_t kProbeChangeBps = 102400;

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

VideoGuiNotifier::VideoGuiNotifier(foundation::IIpcSender* sender, std::function<bool()> isConnected)
    : sender_(sender), is_connected_(std::move(isConnected)) {}

void VideoGuiNotifier::send(std::int32_t command, std::string payload) {
    if (!sender_) return;
    foundation::IpcMessage message;
    message.cmd = command;
    message.payload = std::move(payload);
    message.flag = false;
    sender_->send(message);
}

void VideoGuiNotifier::publishCaptureSettingResponse(std::string_view bytes) {
    send(kNotifyCaptureSettingResponse,
         utils::json::dump(nlohmann::json{{"data", utils::string::base64Encode(bytes, false)}}));
}

void VideoGuiNotifier::publishClientInfo(const std::string& clientVersion, std::int32_t clientType) {
    send(kNotifyClientInfo, utils::json::dump(nlohmann::json{{"client_version", clientVersion},
                                                             {"client_type", clientType}}));
}

void VideoGuiNotifier::publishRemoteSession() { send(kNotifyRemoteSession, std::string()); }

bool VideoGuiNotifier::isConnected() const { return is_connected_ && is_connected_(); }

std::string classifyEncoder(std::wstring_view encoderImpl) {
    if (encoderImpl == L"unknown") return "unknown";
    for (const wchar_t* hardware : {L"INTEL QSV", L"NVIDIA NVENC", L"AMD AMF", L"MediaCodec", L"VideoToolBox"}) {
        if (equalsIgnoringAsciiCase(encoderImpl, hardware)) return "hardware";
    }
    return "software";
}

QosReporter::QosReporter(foundation::IStreamingServices& streaming, foundation::IControlledConnection& connection,
                         VideoCaptureSettings& settings)
    : streaming_(streaming), connection_(connection), settings_(settings) {}

void QosReporter::onStatistics(const foundation::ConnectionStatistics& statistics) {
    if (statistics.handle != connection_.currentHandle()) return;
    bool probeChanged = false;
    if (statistics.probeBps != std::numeric_limits<std::uint64_t>::max()) {
        const std::uint64_t diff = statistics.probeBps > probe_bps_ ? statistics.probeBps - probe_bps_
                                                                     : probe_bps_ - statistics.probeBps;
        if (diff >= kProbeChangeBps) {
            probeChanged = true;
            probe_bps_ = statistics.probeBps;
        }
    }
    settings_.reportChromaSamplingError(statistics);
    settings_.syncAdaptedAutoQuality(statistics.autoFrameQuality);
    const std::string encoderType = classifyEncoder(statistics.encoderImpl);
    const bool due = probeChanged || encoderType != encoder_type_ || statistics.captureImpl != capture_type_ ||
                     statistics.autoFrameQuality != auto_frame_quality_ || statistics.fastBitrate != fast_bitrate_ ||
                     statistics.generalBitrate != general_bitrate_ || statistics.hdBitrate != hd_bitrate_ ||
                     statistics.blurayBitrate != bluray_bitrate_;
    if (!due) return;
    encoder_type_ = encoderType;
    capture_type_ = statistics.captureImpl;
    auto_frame_quality_ = statistics.autoFrameQuality;
    fast_bitrate_ = statistics.fastBitrate;
    general_bitrate_ = statistics.generalBitrate;
    hd_bitrate_ = statistics.hdBitrate;
    bluray_bitrate_ = statistics.blurayBitrate;
    sendReport();
}

void QosReporter::sendReport() {
    qz_pb::Message message;
    qz_pb::ReportQosStats* stats = message.mutable_report_qos_stats();
    stats->set_encoder_type(encoder_type_.empty() ? "unknown" : encoder_type_);
    const std::string capture = utils::string::wideToUtf8(capture_type_);
    stats->set_capture_type(capture.empty() ? "unknown" : capture);
    stats->set_probe_bps(probe_bps_);
    stats->set_video_quality(auto_frame_quality_ >= 0 && auto_frame_quality_ <= 5
                                 ? support::protocol::pbConvertToVideoQuality(
                                       static_cast<std::uint32_t>(auto_frame_quality_))
                                 : qz_pb::VideoQuality_UNKNOWN);
    stats->set_fast_bitrate(fast_bitrate_);
    stats->set_general_bitrate(general_bitrate_);
    stats->set_hd_bitrate(hd_bitrate_);
    stats->set_bluray_bitrate(bluray_bitrate_);
    streaming_.sendTextData(connection_.currentHandle(), message);
}

void QosReporter::reset() {
    encoder_type_ = "unknown";
    capture_type_ = L"unknown";
    probe_bps_ = 0;
    auto_frame_quality_ = -1;
    fast_bitrate_ = 0;
    general_bitrate_ = 0;
    hd_bitrate_ = 0;
    bluray_bitrate_ = 0;
}

}  // namespace host

namespace host::business::video {
namespace {

constexpr const char* kModuleTag = "Server.Display";

bool parseEnvelope(const foundation::ControllerMessage& message, std::int32_t kind, qz_pb::Message& envelope) {
    if (message.type != kind || (message.size != 0 && !message.data)) return false;
    if (message.size > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    if (!envelope.ParseFromArray(message.data, static_cast<int>(message.size))) return false;
    return envelope.which_case() == kind;
}

// Reads an integer of the action's JSON arguments; -1 when the key is absent.
bool readActionInt(const std::string& args, const char* key, std::int32_t& out) {
    out = -1;
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(args, root, error)) {
        ORVO_LOG_ERROR(kModuleTag) << "capture action result=failed reason=invalid_state";
        return false;
    }
    const nlohmann::json* member = utils::json::findMember(root, key);
    if (!member) return true;
    std::int32_t value = -1;
    if (!utils::json::readInteger(*member, value, error, utils::json::ReadMode::Lenient)) {
        ORVO_LOG_ERROR(kModuleTag) << "capture action result=failed reason=invalid_state";
        return false;
    }
    out = value;
    return true;
}

std::string readActionString(const std::string& args, const char* key) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(args, root, error)) {
        ORVO_LOG_ERROR(kModuleTag) << "capture action result=failed reason=invalid_state";
        return {};
    }
    const nlohmann::json* member = utils::json::findMember(root, key);
    std::string value;
    if (member && !utils::json::readString(*member, value, error, utils::json::ReadMode::Lenient)) {
        ORVO_LOG_ERROR(kModuleTag) << "capture action result=failed reason=invalid_state";
        return {};
    }
    return value;
}

}  // namespace

bool VideoModule::handleEcho(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (!parseEnvelope(message, qz_pb::Message::kSimpleAction, envelope)) return false;
    const qz_pb::SimpleAction& action = envelope.simple_action();
    if (action.action() == qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE) {
        if (video_session_) {
            video_session_->onPeerFeatureFlags(action.args(), action.has_feature_flag() ? action.feature_flag()
                                                                                        : qz_pb::FeatureFlag());
        }
        return true;
    }
    if (action.action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST || !initialized_ || !context_ ||
        !context_->connection) {
        return false;
    }
    ORVO_LOG_INFO(kModuleTag) << "echo request seq=" << envelope.seq();
    shared::feature_flags::FeatureHelper* helper = context_->connection->featureHelper();
    if (helper && action.has_feature_flag()) helper->updatePeerFeatureFlags(action.feature_flag());
    qz_pb::Message reply;
    qz_pb::SimpleAction* answer = reply.mutable_simple_action();
    answer->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    if (helper) helper->exportFeatureFlag(*answer->mutable_feature_flag());
    answer->set_args(utils::json::dump(nlohmann::json{{"seq", envelope.seq()}}));
    if (foundation::IConnectionContext* current = context_->connection->currentConnection()) {
        current->sendControlData(reply.SerializeAsString());
    }
    return true;
}

bool VideoModule::handleSimpleAction(const foundation::ControllerMessage& message) {
    qz_pb::Message envelope;
    if (!parseEnvelope(message, qz_pb::Message::kSimpleAction, envelope) || !video_session_) return false;
    const qz_pb::SimpleAction& action = envelope.simple_action();
    ORVO_LOG_INFO(kModuleTag) << "action:" << static_cast<int>(action.action());
    std::int32_t value = -1;
    switch (action.action()) {
        case qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP:
            if (!action.args().empty() && !readActionInt(action.args(), "index", value)) return true;
            video_session_->selectDesktop(value);
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE:
            readActionInt(action.args(), "screen_id", value);
            video_session_->stopCapture(value);
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE:
            if (readActionString(action.args(), "scene") == "silent_upgrade") {
                ORVO_LOG_INFO(kModuleTag) << "ACTION_TYPE_RESTART silent_upgrade";
                return true;
            }
            readActionInt(action.args(), "screen_id", value);
            video_session_->restartCapture(value);
            video_session_->sendScreenInfo();
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_STOP_ACQUIRE_UPDATE:
            ORVO_LOG_INFO(kModuleTag) << "stop acquire update";
            if (initialized_ && context_ && context_->ipcSender) {
                context_->ipcSender->send({kNotifyStopAcquireUpdate, 0, std::string(), false});
            }
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_QUIT_CAPTURE:
            video_session_->quitCapture();
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO:
            ORVO_LOG_INFO(kModuleTag) << "ACTION_TYPE_ACQUIRE_SYSTEM_INFO, always remote=true";
            video_session_->acquireSystemInfo(true);
            return true;
        default:
            return false;
    }
}

bool VideoModule::handleVideoCaptureRequest(const qz_pb::RpcRequest& request) {
    if (request.which_case() != qz_pb::RpcRequest::kSendVideoTrackReq || !initialized_ || !context_ ||
        !video_session_) {
        return false;
    }
    if (!context_->connection || !context_->connection->currentConnection()) return true;
    const int code = video_session_->setRequestedTracks(request.send_video_track_req());
    if (code != 0) {
        ORVO_LOG_ERROR(kModuleTag) << "video_capture_request result=failed code=" << code;
    } else {
        ORVO_LOG_INFO(kModuleTag) << "video_capture_request result=success";
    }
    qz_pb::Message reply;
    qz_pb::RpcResponse* response = reply.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(
        request.has_request_header() ? request.request_header().request_id() : 0);
    response->mutable_send_video_track_rsp();
    sendToController(reply);
    return true;
}

}  // namespace host::business::video
