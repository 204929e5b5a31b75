/*
 * Turns the controlled side's protobuf messages into the client's own records and publishes them
 * on the model's signals. handleMessage picks the first kind of content it knows and either emits
 * directly or passes the message to one of the private handlers; its result tells the caller
 * whether the message was read. The free functions at the top do the conversion and cut
 * peer-supplied lists to fixed limits before copying them. parseQosStatus stands apart from that
 * dispatch: it returns a quality level and updates the encoder type, the only state kept between
 * messages.
 */
#include "client_core/video/model/submodel/video_protocol_model.h"

#include <algorithm>

#include "client_core/util/control_define.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Protocol";
// The lines of the readers that turn one report into the client's record
// carry the connection's tag, as the connection model's readers do.
constexpr const char* kReaderTag = "Client.Control";
constexpr int kMaxAnswerErrors = 16;

// A pixel size of 0 counts as not reported and falls back to the logical size, each axis on its
// own: width 1920 with pixel_width 0 gives pixelWidth 1920, while a reported pixel_height is kept.
shared::streaming::ScreenSource::Rect toScreenRect(const qz_pb::WinRect& rect) {
    shared::streaming::ScreenSource::Rect out;
    out.left = rect.left();
    out.top = rect.top();
    out.width = rect.width();
    out.height = rect.height();
    out.pixelWidth = rect.pixel_width() != 0 ? rect.pixel_width() : rect.width();
    out.pixelHeight = rect.pixel_height() != 0 ? rect.pixel_height() : rect.height();
    return out;
}

// Cuts the modes and scales of one screen without saying so; toConnectionScreenInfo, its caller,
// limits the number of screens and logs the cuts.
shared::streaming::ScreenSource toScreenSource(const qz_pb::Screen& screen) {
    shared::streaming::ScreenSource out;
    out.id = screen.id();
    out.fps = screen.fps();
    // Both flags come from the same type field, so at most one is set, and neither for other
    // types.
    out.isVirtual = screen.screen_type() == qz_pb::ScreenType_Virtual;
    out.isSuperScreen = screen.screen_type() == qz_pb::ScreenType_Super;
    out.isPrimary = screen.is_primary_screen();
    out.videoTrackIndex = screen.video_track_index();
    out.isBuiltin = screen.builtin_screen_type() != qz_pb::BS_NOT_BUILTIN;
    // The limit is applied before the reserve, so the peer's count never sets the size of the
    // allocation. A list of 300 modes keeps its first 256.
    const int modes = std::min(screen.resolutions_size(), kMaxReportedModes);
    out.resolutions.reserve(static_cast<size_t>(modes));
    for (int i = 0; i < modes; ++i) out.resolutions.push_back(toScreenRect(screen.resolutions(i)));
    out.current = toScreenRect(screen.current_resolution());
    out.initial = toScreenRect(screen.init_resolution());
    // Without this part the DPI values and the scale list keep their defaults.
    if (screen.has_dpi_scale()) {
        out.identity.currentDpi = screen.dpi_scale().current_dpi();
        out.identity.recommendedDpi = screen.dpi_scale().recommended_dpi();
        const auto& dpis = screen.dpi_scale().dpis();
        out.identity.dpis.assign(dpis.begin(), dpis.begin() + std::min(dpis.size(), kMaxReportedScales));
    }
    out.resolutionType = screen.resolution_type();
    // A name that is not converted is cleared and the screen is still taken, so display code can
    // meet a screen without a name.
    if (!utils::string::utf8ToWide(screen.display_name(), out.identity.displayName)) out.identity.displayName.clear();
    // Logs whether there is a name, not the name itself.
    ORVO_LOG_INFO(kReaderTag) << "screen_source result=converted has_display_name="
                              << (out.identity.displayName.empty() ? 0 : 1) << " width=" << out.current.width
                              << " height=" << out.current.height << " pixel_width=" << out.current.pixelWidth
                              << " pixel_height=" << out.current.pixelHeight
                              << " selection_type=" << out.resolutionType;
    return out;
}

// Passing null for the errors gives a record with only the request id; callers whose answer holds
// a single code use that and append the code themselves.
RpcErrorCode toRpcErrorCode(int64_t requestId, const google::protobuf::RepeatedPtrField<qz_pb::Error>* errors) {
    RpcErrorCode out;
    out.requestId = requestId;
    if (errors) {
        // An answer carries an error per setting it refused; a longer list is cut.
        const int kept = std::min(errors->size(), kMaxAnswerErrors);
        for (int i = 0; i < kept; ++i) {
            const qz_pb::Error& error = errors->Get(i);
            out.errors.push_back({error.error_code(), error.error_message(), error.error_detail()});
        }
    }
    return out;
}

// Maps values outside 0 to 3 to -1, so 3 stays 3 and 4 becomes -1.
int32_t privacyType(int32_t value) { return value >= 0 && value <= 3 ? value : -1; }

}  // namespace

// Works out the number of screens to keep first, as the cut check, the reserve and the copy all
// depend on it. The kept screens stay in the order of the report.
ConnectionScreenInfo toConnectionScreenInfo(const qz_pb::ScreenSources& sources) {
    ConnectionScreenInfo info;
    const int count = std::min(sources.screens_size(), kMaxReportedScreens);
    if (count < sources.screens_size()) {
        ORVO_LOG_WARN(kTag) << "screen_info result=truncated screen_count=" << sources.screens_size()
                            << " kept=" << count;
    }
    // Tests the same two limits that toScreenSource applies. If a limit is added there, it belongs
    // here too, or its cuts go unlogged.
    const auto cut = [](const qz_pb::Screen& screen) {
        return screen.resolutions_size() > kMaxReportedModes ||
               (screen.has_dpi_scale() && screen.dpi_scale().dpis_size() > kMaxReportedScales);
    };
    // Looks at the kept screens only, so a dropped screen with a long mode list is not counted.
    // The end of the range is valid because count is at most the list's size.
    const auto cutScreens = std::count_if(sources.screens().begin(), sources.screens().begin() + count, cut);
    if (cutScreens > 0) {
        ORVO_LOG_WARN(kTag) << "screen_info result=truncated reason=modes screens=" << cutScreens
                            << " mode_limit=" << kMaxReportedModes << " scale_limit=" << kMaxReportedScales;
    }
    info.screens.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) info.screens.push_back(toScreenSource(sources.screens(i)));
    info.currentScreenId = sources.current_screen_id();
    ORVO_LOG_INFO(kReaderTag) << "screen_info result=parsed screen_count=" << info.screens.size();
    return info;
}

// The checks run in order and the first match decides, so one message is published as one kind of
// content at most. False means that nothing was emitted and the caller may offer the message to
// another reader.
bool VideoProtocolModel::handleMessage(const qz_pb::Message& message) {
    // Returns the handler's result directly: an unknown action ends here as unread, and the kinds
    // below are not tried.
    if (message.has_simple_action()) return handleSimpleAction(message.simple_action().action());
    if (message.has_screens()) {
        const ConnectionScreenInfo info = toConnectionScreenInfo(message.screens());
        screensReceived.emit(this, info);
        return true;
    }
    if (message.has_system_state_change()) return handleSystemState(message);
    if (!message.has_rpc_response() || !message.rpc_response().has_response_header()) return false;
    const auto& response = message.rpc_response();
    // Lets a receiver match an answer to its request. The signals that carry a plain int32 code do
    // not pass it on.
    const int64_t requestId = response.response_header().request_id();
    if (response.has_capture_setting()) {
        const RpcErrorCode code = toRpcErrorCode(requestId, &response.capture_setting().errors());
        captureSettingResponse.emit(this, code);
    } else if (response.has_private_screen_setting()) {
        const auto& reply = response.private_screen_setting();
        // Both types go through the range check, so receivers of this answer see 0 to 3 or -1.
        const PrivateScreenResponse answer{reply.error_code(), privacyType(reply.cur_privacy_type()),
                                           privacyType(reply.req_privacy_type()), requestId};
        privateScreenResponse.emit(this, answer);
    } else if (response.has_create_virtual_display_rsp()) {
        const int32_t code = response.create_virtual_display_rsp().error_code();
        createVirtualDisplayResponse.emit(this, code);
    } else if (response.has_remove_virtual_display_rsp()) {
        // This reply has one code and no list, so it is wrapped as a list of one. The entry is
        // added for code 0 as well, which means that receivers have to look at the code and not at
        // whether the list is empty.
        RpcErrorCode code = toRpcErrorCode(requestId, nullptr);
        code.errors.push_back({response.remove_virtual_display_rsp().error_code(), {}, {}});
        const RpcErrorCode& published = code;
        removeVirtualDisplayResponse.emit(this, published);
    } else if (response.has_quit_super_screen()) {
        const int32_t code = response.quit_super_screen().error_code();
        quitSuperScreenResponse.emit(this, code);
    } else if (response.has_enter_super_screen_rep()) {
        const int32_t code = response.enter_super_screen_rep().error_code();
        enterSuperScreenResponse.emit(this, code);
    } else if (response.has_mouse_switch_response()) {
        const int32_t code = response.mouse_switch_response().error_code();
        virtualMouseSwitchResponse.emit(this, code);
    } else if (response.has_virtual_audio_driver_policy_rsp()) {
        const int32_t error = response.virtual_audio_driver_policy_rsp().error_code();
        // Only the log line depends on the outcome; success and failure are both published below,
        // again as a list with one entry.
        if (error == 0) {
            ORVO_LOG_INFO(kReaderTag) << "virtual_audio_policy result=success";
        } else {
            ORVO_LOG_ERROR(kReaderTag) << "virtual_audio_policy result=failed code=" << error;
        }
        RpcErrorCode code = toRpcErrorCode(requestId, nullptr);
        code.errors.push_back({error, {}, {}});
        const RpcErrorCode& published = code;
        virtualAudioDriverPolicyResponse.emit(this, published);
    } else if (response.has_draw_resp()) {
        // The draw answer has its own variants, and one that is not known there makes the whole
        // message unread.
        return handleDrawResponse(message);
    } else {
        return false;
    }
    return true;
}

// The speaker notices are logged and have no signal, but still return true, so they count as read.
// Only an action outside this list gives false.
bool VideoProtocolModel::handleSimpleAction(int action) {
    switch (action) {
        case qz_pb::SimpleAction::ACTION_TYPE_MICROPHONE_OPENED:
            ORVO_LOG_INFO(kTag) << "audio_endpoint type=microphone state=opened";
            microphoneOpened.emit(this);
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_MICROPHONE_CLOSED:
            ORVO_LOG_INFO(kTag) << "audio_endpoint type=microphone state=closed";
            microphoneClosed.emit(this);
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_SPEAKER_OPENED:
            ORVO_LOG_INFO(kTag) << "audio_endpoint type=speaker state=opened";
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_SPEAKER_CLOSED:
            ORVO_LOG_INFO(kTag) << "audio_endpoint type=speaker state=closed";
            return true;
        case qz_pb::SimpleAction::ACTION_TYPE_NEED_RESTART_USERAPP:
            ORVO_LOG_INFO(kTag) << "audio_runtime event=restart_required";
            audioRestartRequired.emit(this);
            return true;
        default:
            return false;
    }
}

// Handles states the peer reports on its own, not as answers to a request. If both parts were set,
// only the private screen state would be published.
bool VideoProtocolModel::handleSystemState(const qz_pb::Message& message) {
    const auto& state = message.system_state_change();
    if (state.has_private_screen_state()) {
        const auto& screen = state.private_screen_state();
        // Shares the signal with the answers to private screen requests; the request id 0 stands
        // for no request. The values are filled by position, and the current type comes before the
        // requested one: swapped, they would still compile.
        const PrivateScreenResponse answer{screen.error_code(), static_cast<int32_t>(screen.cur_privacy_type()),
                                           static_cast<int32_t>(screen.req_privacy_type()), 0};
        privateScreenResponse.emit(this, answer);
        return true;
    }
    if (state.has_client_ui_ready_state()) {
        const bool ready = state.client_ui_ready_state().is_ready();
        clientUiReady.emit(this, ready);
        return true;
    }
    return false;
}

// Relies on handleMessage having checked the response, its header and the draw part. Protobuf
// getters return default values for absent parts, so a call without those checks would read
// request id 0 instead of failing.
bool VideoProtocolModel::handleDrawResponse(const qz_pb::Message& message) {
    const auto& response = message.rpc_response();
    const int64_t requestId = response.response_header().request_id();
    const auto& draw = response.draw_resp();
    if (draw.has_stroke_response()) {
        const DrawStrokeResult result{requestId, draw.stroke_response().error_code()};
        drawStrokeResponse.emit(this, result);
    } else if (draw.has_toggle_response()) {
        const DrawToggleResult result{requestId, draw.toggle_response().error_code()};
        drawToggleResponse.emit(this, result);
    } else if (draw.has_clear_response()) {
        // A clear answer has no signal: a failure leaves a log line, a success leaves nothing, and
        // both count as read.
        if (const int32_t code = draw.clear_response().error_code(); code != 0) {
            ORVO_LOG_WARN(kTag) << "draw_response result=clear_failed error_code=" << code;
        }
    } else {
        return false;
    }
    return true;
}

// The result -1 covers two cases, a message without a QoS report, which is also logged as an
// error, and a report whose quality is 0.
int VideoProtocolModel::parseQosStatus(const qz_pb::Message& message, bool skipEncoderType) {
    if (!message.has_report_qos_stats()) {
        ORVO_LOG_ERROR(kTag) << "control_message_parse result=failed type=qos_status";
        return -1;
    }
    const auto& report = message.report_qos_stats();
    ORVO_LOG_INFO(kReaderTag) << "fast_bitrate:" << report.fast_bitrate()
                              << " general_bitrate:" << report.general_bitrate()
                              << " hd_bitrate:" << report.hd_bitrate() << " bluray_bitrate:" << report.bluray_bitrate()
                              << " video_quality:" << static_cast<int>(report.video_quality());
    // Stored before the quality is checked, so a report that returns -1 for its quality still
    // updates the encoder type. When skipped, the value of the last report that was not skipped
    // stays.
    if (!skipEncoderType) encoder_type_ = report.encoder_type();
    const int quality = static_cast<int>(report.video_quality());
    // Returns before the mapping, so the conversion to a client level never gets 0 as its input.
    if (quality == 0) return -1;
    return util::fromProtocolVideoQuality(quality);
}

}  // namespace client_core::video
