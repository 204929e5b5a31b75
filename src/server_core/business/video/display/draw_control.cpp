// The controller's drawing requests: switching drawing on and off, strokes
// and clearing, answered with a result code (0 done, 2 not logged in,
// 3 locked, 4 anything else).

#include "server_core/business/video/video_module.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_system_services.h"
#include "shared/protocols/qz_pb/draw_request_check.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host::business::video {
namespace {

constexpr const char* kTag = "Server.Draw";
constexpr int kDone = 0;
constexpr int kNotLoggedIn = 2;
constexpr int kLocked = 3;
constexpr int kRefused = 4;

}  // namespace

// A missing context or system service counts as not logged in, so callers refuse instead of
// drawing.
bool VideoModule::isSessionActive() const {
    // Logged in means the session has a desktop user.
    return context_ && context_->system && !context_->system->sessionState().sessionUserName().empty();
}

// Unlike the check above, a missing context answers true here. Both lean the same way: without
// session state, requests that ask are refused.
bool VideoModule::isSessionLocked() const {
    return !context_ || !context_->system || context_->system->sessionState().isLocked();
}

// Picks the screen for a request that names none: the one the video session shows if the layout
// still has it, otherwise the primary one. With neither session nor layout the answer is -1. The
// source is set on both paths to a string literal, so callers can log it at any later point.
std::int32_t VideoModule::drawScreen(const char*& source) const {
    const std::int32_t current = video_session_ ? video_session_->currentScreenId() : -1;
    if (display_layout_ && display_layout_->findScreen(current)) {
        source = "selected";
        return current;
    }
    source = "primary_fallback";
    return display_layout_ ? display_layout_->primaryScreenId() : -1;
}

// The owner handle is reset even when there is no overlay, so 0 stands for no owner whatever
// happened before.
void VideoModule::disableDrawOverlay() {
    if (draw_overlay_) draw_overlay_->disable();
    overlay_owner_handle_ = 0;
}

// Both switching on and every accepted stroke pass through here, so the window follows the current
// layout and the owner is the connection that drew last. The owner is set on success only.
bool VideoModule::enableDrawOverlay(std::int32_t screenId) {
    if (!draw_overlay_) {
        ORVO_LOG_ERROR(kTag) << "draw_overlay result=enable_failed reason=overlay_unavailable screen_id=" << screenId;
        return false;
    }
    // No layout and an unknown screen id both end as a null pointer and share one answer.
    const shared::streaming::ScreenSource* screen = display_layout_ ? display_layout_->findScreen(screenId) : nullptr;
    if (!screen) {
        ORVO_LOG_WARN(kTag) << "draw_overlay result=enable_failed reason=screen_unavailable screen_id=" << screenId;
        return false;
    }
    // An empty text means the geometry is usable; anything else is the reason, ready for the log.
    const std::string geometry = DrawOverlay::checkScreenGeometry(screen->current, display_layout_->screens(), screenId);
    if (!geometry.empty()) {
        // Bad geometry takes the overlay off all screens, whereas an unknown screen above leaves
        // it as it was.
        disableDrawOverlay();
        ORVO_LOG_WARN(kTag) << "draw_overlay result=enable_failed reason=" << geometry << " screen_id=" << screenId;
        return false;
    }
    if (!draw_overlay_->enableForScreen(screen->current, screenId)) {
        // The overlay may fail without giving a reason, so an empty text is replaced to keep the
        // log field filled.
        const std::string& reason = draw_overlay_->lastFailureReason();
        ORVO_LOG_ERROR(kTag) << "draw_overlay result=enable_failed reason="
                             << (reason.empty() ? "window_or_surface" : reason) << " screen_id=" << screenId;
        return false;
    }
    // Without a connection the owner is 0, the same value as after disabling.
    overlay_owner_handle_ = context_ && context_->connection ? context_->connection->currentHandle() : 0;
    return true;
}

// Answers one drawing request. False means that it was not handled and no reply was sent, for
// another kind of request or one without an operation. True means that it was dealt with, even if
// the operation was refused; the refusal travels in the reply's error code.
bool VideoModule::handleDrawRequest(const qz_pb::RpcRequest& request) {
    if (request.which_case() != qz_pb::RpcRequest::kDrawReq) return false;
    // A request without a header is answered under id 0.
    const std::int64_t requestId = request.has_request_header() ? request.request_header().request_id() : 0;
    const qz_pb::DrawRequest& draw = request.draw_req();
    qz_pb::Message reply;
    qz_pb::RpcResponse* response = reply.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(requestId);
    qz_pb::DrawResponse* answer = response->mutable_draw_resp();
    // Set by each case that reaches the code after the switch; the default case returns before it
    // is read.
    const char* operation = nullptr;
    int result = kDone;
    switch (draw.which_case()) {
        case qz_pb::DrawRequest::kStrokeRequest:
            operation = "stroke";
            result = handleDrawStrokeRequest(draw.stroke_request());
            answer->mutable_stroke_response()->set_error_code(result);
            break;
        case qz_pb::DrawRequest::kClearRequest:
            operation = "clear";
            result = handleDrawClearRequest(draw.clear_request());
            answer->mutable_clear_response()->set_error_code(result);
            break;
        case qz_pb::DrawRequest::kToggleRequest:
            operation = "toggle";
            result = handleDrawToggleRequest(draw.toggle_request());
            answer->mutable_toggle_response()->set_error_code(result);
            break;
        default:
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "draw_request result=rejected reason=missing_operation request_id=" << requestId;
            // No operation means no matching response to fill in, so the reply built so far is
            // dropped.
            return false;
    }
    if (result != kDone) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "draw_request result=operation_failed operation=" << operation
                                                    << " request_id=" << requestId << " error_code=" << result;
    }
    // The operation has already taken effect by now, so a failed send is logged and the request
    // still counts as handled.
    if (!sendToController(reply)) {
        ORVO_LOG_WARN(kTag) << "draw_request result=response_send_failed operation=" << operation
                            << " request_id=" << requestId << " error_code=" << result;
    }
    return true;
}

// Switching off asks for neither a login nor an unlocked session, so drawing can be ended in any
// state. Switching on checks login first, then the overlay, then the lock: a locked session
// without a user is answered with 2, not 3.
int VideoModule::handleDrawToggleRequest(const qz_pb::DrawToggleRequest& request) {
    if (!request.enable()) {
        if (!draw_overlay_) {
            ORVO_LOG_WARN(kTag) << "draw_request result=toggle_rejected reason=overlay_unavailable enable=false "
                                   "error_code="
                                << kRefused;
            return kRefused;
        }
        disableDrawOverlay();
        ORVO_LOG_INFO(kTag) << "draw_request result=toggle enable=false success=true";
        return kDone;
    }
    int result = kDone;
    if (!isSessionActive()) {
        ORVO_LOG_WARN(kTag) << "draw_request result=toggle_rejected reason=not_logged_in";
        result = kNotLoggedIn;
    } else if (!draw_overlay_) {
        result = kRefused;
    } else if (draw_overlay_->blocksWhenLocked() && isSessionLocked()) {
        ORVO_LOG_WARN(kTag) << "draw_request result=toggle_rejected reason=system_locked";
        result = kLocked;
    }
    const char* source = "";
    // Looked up even after a refusal, so that the log line below can name the screen.
    const std::int32_t screen = drawScreen(source);
    if (result == kDone && !enableDrawOverlay(screen)) result = kRefused;
    ORVO_LOG_INFO(kTag) << "draw_request result=toggle enable=true error_code=" << result << " screen_id=" << screen
                        << " screen_source=" << source;
    return result;
}

// Needs an overlay and an unlocked session, but not that drawing is switched on. The overlay is
// tested before the lock, so a locked session without one gets 4.
int VideoModule::handleDrawClearRequest(const qz_pb::DrawClearRequest& request) {
    const auto type = request.clear_type();
    if (!draw_overlay_) {
        ORVO_LOG_WARN(kTag) << "draw_request result=clear_rejected reason=overlay_unavailable error_code=" << kRefused;
        return kRefused;
    }
    if (isSessionLocked()) {
        ORVO_LOG_WARN(kTag) << "draw_request result=clear_rejected reason=system_locked type=" << static_cast<int>(type)
                            << " stroke_id=" << request.stroke_id();
        return kLocked;
    }
    if (type == qz_pb::DrawClearRequest::CLEAR_TYPE_ALL) {
        draw_overlay_->clearAll();
        ORVO_LOG_INFO(kTag) << "draw_request result=clear scope=all success=true";
        return kDone;
    }
    // Id 0 names no stroke and falls through to the refusal at the end, as an unknown clear type
    // does.
    if (type == qz_pb::DrawClearRequest::CLEAR_TYPE_BY_ID && request.stroke_id() != 0) {
        // Without a screen id the stroke is erased on every screen that has it. The call reports
        // nothing back, so an unknown id is also answered with 0.
        draw_overlay_->eraseStroke(request.stroke_id(), request.has_screen_id()
                                                             ? std::optional<std::int32_t>(request.screen_id())
                                                             : std::nullopt);
        ORVO_LOG_INFO(kTag) << "draw_request result=clear scope=stroke stroke_id=" << request.stroke_id()
                            << " success=true";
        return kDone;
    }
    ORVO_LOG_WARN(kTag) << "draw_request result=clear_rejected reason=invalid_request error_code=" << kRefused
                        << " type=" << static_cast<int>(type) << " stroke_id=" << request.stroke_id();
    return kRefused;
}

// Validity is tested before session state, so a malformed stroke sent to a locked session gets 4
// and not 3. The points are appended only when all checks have passed.
int VideoModule::handleDrawStrokeRequest(const qz_pb::DrawStrokeRequest& request) {
    const char* source = "request";
    // The source stays "request" when the request names its screen; drawScreen() overwrites it
    // otherwise.
    const std::int32_t screen = request.has_screen_id() ? request.screen_id() : drawScreen(source);
    const shared::streaming::ScreenSource* record = display_layout_ ? display_layout_->findScreen(screen) : nullptr;
    // The test of the record comes first because it also guards the layout: without a layout the
    // record is null and the rest is not evaluated.
    const bool geometryOk =
        record && DrawOverlay::checkScreenGeometry(record->current, display_layout_->screens(), screen).empty();
    const int count = request.points_size();
    const bool requestOk = qz_pb::checkStrokeRequest(request) == qz_pb::DrawRequestFault::None;
    const char* reason = nullptr;
    int result = kDone;
    if (!draw_overlay_ || !geometryOk || !requestOk) {
        reason = "invalid_request";
        result = kRefused;
    } else if (!isSessionActive()) {
        reason = "not_logged_in";
        result = kNotLoggedIn;
    } else if (isSessionLocked()) {
        reason = "system_locked";
        result = kLocked;
    } else if (!draw_overlay_->isEnabled()) {
        reason = "overlay_disabled";
        result = kRefused;
    } else if (!enableDrawOverlay(screen)) {
        reason = "overlay_enable_failed";
        result = kRefused;
    } else {
        // The defaults apply to absent fields only; a colour sent as 0 is used as 0.
        const std::uint32_t color = request.has_color() ? request.color() : qz_pb::kDefaultStrokeColor;
        const float width = request.has_line_width() ? request.line_width() : qz_pb::kDefaultStrokeLineWidth;
        for (const qz_pb::DrawPoint& point : request.points()) {
            // The first refused point ends the loop and turns the answer into 4; points accepted
            // before it stay in the stroke.
            if (!draw_overlay_->appendPoint(screen, request.stroke_id(), color, point.x(), point.y(), width)) {
                reason = "append_failed";
                result = kRefused;
                break;
            }
        }
    }
    if (result != kDone) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "draw_request result=stroke_rejected reason=" << reason << " error_code=" << result
            << " stroke_id=" << request.stroke_id() << " screen_id=" << screen << " screen_source=" << source
            << " point_count=" << count;
        return result;
    }
    // One repaint for the whole batch: appending only records points, and a repaint draws every
    // stroke of the screen.
    draw_overlay_->redraw(screen);
    ORVO_LOG_INFO(kTag) << "draw_request result=stroke_appended stroke_id=" << request.stroke_id()
                        << " screen_id=" << screen << " screen_source=" << source << " point_count=" << count;
    return kDone;
}

}  // namespace host::business::video
