// Viewing mode of the session presenter: the input gate every key, mouse and
// wheel event passes, the release of what was held when input becomes
// blocked and its recovery afterwards, the pen with its toggle request and
// time-out, stroke forwarding, the toolbar, the zoom, and the video mode and
// cursor capture that viewing mode drives.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace {

using client_core::video::ConnectionFrameRectWithScreen;

constexpr const char* kTag = "Client.Video";
// One spacing serves two notices, the blocked-input hint and the pen-locked toast. Each has its
// own timestamp, so showing one does not silence the other.
constexpr int64_t kNoticeSpacingNs = 5'000'000'000;
constexpr int64_t kPenToggleTimeoutMs = 3000;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
constexpr double kZoomStep = 0.05;
// Only these two event kinds change the button bookkeeping in sendMouseEvent. Other kinds are
// gated and forwarded without being tracked.
constexpr int32_t kMouseButtonPress = 2;
constexpr int32_t kMouseButtonRelease = 3;
constexpr int32_t kVideoModeOriginal = 0;
constexpr int32_t kVideoModeAdaptive = 1;
constexpr int32_t kPlatformMac = 4;
constexpr int32_t kPlatformLinux = 8;
constexpr int32_t kCloudPcControlMode = 4;
constexpr const char* kAnnotationFeature = "annotation_v2";

const char* actionWord(int32_t action) { return action == 1 ? "enable" : "disable"; }

void report(const char* event, shared::reporting::ReportFields fields = {}) {
    shared::reporting::reportFields(event, std::move(fields));
}

}  // namespace

// The pointer is only compared, never dereferenced, so a pointer kept from an earlier call can be
// tested here even after its window has detached. Null counts as not attached.
bool VideoPresenter::isAttached(const interfaces::IVideoWindow* window) const {
    return window && std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

// A clock function set in steady_now_ns_ takes precedence. The fallback is monotonic, so the
// notice spacing does not shift when the wall clock is changed.
int64_t VideoPresenter::steadyNowNs() const {
    if (steady_now_ns_) return steady_now_ns_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Input gate.

void VideoPresenter::noteInputWindow(interfaces::IVideoWindow* window) {
    // A null or unattached window leaves the previous input window in place, which
    // showViewModeHint then uses as its target.
    if (isAttached(window)) input_window_ = window;
}

// Two records are kept: held_keys_ is what is down on this side, blocked or not, while
// sent_pressed_keys_ is what was forwarded as pressed and not yet released. Entering viewing mode
// releases the second set; the recovery after leaving it waits for the first to empty.
void VideoPresenter::sendKeyboardEvent(bool release, int32_t key, bool interrupt, int32_t screen,
                                       interfaces::IVideoWindow* window, uint32_t attribute) {
    if (!model_ || video_stopped_) return;
    // Events without a window skip the gate and both records, so they go out even in viewing mode
    // and releaseSentInput knows nothing of them.
    if (!window) {
        model_->sendKeyboardEvent(release, key, interrupt, screen, attribute);
        return;
    }
    noteInputWindow(window);
    // This has to happen before the gate is asked, because isInputBlocked reads held_keys_. If the
    // last release were erased afterwards, that event could not end the recovery.
    if (release) {
        held_keys_.erase(key);
    } else {
        held_keys_.insert(key);
    }
    const bool hintWorthy = !release && !client_core::video::isModifierKeyCode(static_cast<uint32_t>(key));
    // The gate can change state when asked, since it may end a recovery, so it is called just once
    // per event.
    if (isInputBlocked()) {
        // Input blocked by a pending recovery gets no hint, and neither do releases or lone
        // modifier keys.
        if (hintWorthy && viewing_mode_) showViewModeHint(window);
        return;
    }
    model_->sendKeyboardEvent(release, key, interrupt, screen, attribute);
    if (release) {
        sent_pressed_keys_.erase(key);
    } else {
        // The screen is stored so that a later forced release goes to the screen that got the
        // press. A repeated press overwrites it with the latest screen.
        sent_pressed_keys_[key] = screen;
    }
}

void VideoPresenter::startKbdHeartBeat() {
    if (model_) model_->startKeyboardHeartbeat();
}

void VideoPresenter::stopKbdHeartBeat() {
    if (model_) model_->stopKeyboardHeartbeat();
}

void VideoPresenter::sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen, int32_t mode,
                                    interfaces::IVideoWindow* window) {
    if (!model_ || video_stopped_) return;
    noteInputWindow(window);
    // As with keys, the held set follows the event even when it is blocked, and is updated before
    // the gate reads it.
    if (kind == kMouseButtonRelease) held_buttons_.erase(button);
    if (kind == kMouseButtonPress) held_buttons_.insert(button);
    if (isInputBlocked()) return;
    model_->sendMouseEvent(kind, button, x, y, screen, mode);
    if (kind == kMouseButtonRelease) sent_pressed_buttons_.erase(button);
    // Screen and mode are kept because releaseSentInput has to build a matching release without an
    // event to take them from.
    if (kind == kMouseButtonPress) sent_pressed_buttons_[button] = {screen, mode};
}

void VideoPresenter::sendWheelEvent(int32_t screen, int32_t deltaX, int32_t deltaY, interfaces::IVideoWindow* window) {
    if (!model_ || video_stopped_) return;
    noteInputWindow(window);
    if (!isInputBlocked()) model_->sendWheelEvent(screen, deltaX, deltaY);
}

void VideoPresenter::offerMousePositionToWindows(int32_t x, int32_t y) {
    // A window may send the position on and detach meanwhile: walk a copy.
    const auto windows = windows_;
    // The first window that accepts the position ends the walk, so at most one window handles it.
    for (auto* window : windows) {
        if (window && window->offerGlobalMousePosition(x, y)) return;
    }
}

// Input is blocked while viewing, and after viewing until everything held has been let go.
// Example: Shift and A are down when viewing ends. Releasing A leaves Shift in held_keys_, so the
// gate stays shut; releasing Shift empties the set, clears the flag and lifts the model's gating.
// The next event passes.
bool VideoPresenter::isInputBlocked() {
    if (viewing_mode_) return true;
    if (!input_recovery_pending_) return false;
    if (!held_keys_.empty() || !held_buttons_.empty()) return true;
    // The event that let go of the last held key or button ends the
    // recovery and is itself not sent.
    input_recovery_pending_ = false;
    applyViewModeInputBlock(false, "input_recovered");
    ORVO_LOG_INFO(kTag) << "view_mode_input result=recovered reason=keyboard_mouse_neutral";
    // The toolbar state carries the recovery flag, so the windows are told once the flag has been
    // cleared.
    dispatchViewModeToolbar();
    return true;
}

// This switches only the model's gating. The presenter's own gate is computed in isInputBlocked,
// and callers keep the two in step.
void VideoPresenter::applyViewModeInputBlock(bool blocked, const std::string& stage) {
    if (!model_) {
        ORVO_LOG_WARN(kTag) << "view_mode_input_block result=skipped reason=model_missing blocked=" << blocked
                            << " stage=" << stage;
        return;
    }
    model_->setInputGating(blocked);
    ORVO_LOG_INFO(kTag) << "view_mode_input_block result=applied blocked=" << blocked << " stage=" << stage;
}

// Sends a release for each key and button that was forwarded as pressed, so nothing stays down on
// the other side once input is blocked. The held sets are left alone: the user may still be
// pressing those keys, and the recovery depends on knowing it.
void VideoPresenter::releaseSentInput() {
    if (!model_) return;
    for (const auto& [key, screen] : sent_pressed_keys_) model_->sendKeyboardEvent(true, key, false, screen, 0);
    const size_t buttons = sent_pressed_buttons_.size();
    for (const auto& [button, sent] : sent_pressed_buttons_) {
        // No pointer position is stored with a press, so the release is sent with coordinates 0,
        // 0.
        model_->sendMouseEvent(kMouseButtonRelease, button, 0, 0, sent.screen, sent.mode);
    }
    sent_pressed_buttons_.clear();
    ORVO_LOG_INFO(kTag) << "view_mode_input result=released keyboard_count=" << sent_pressed_keys_.size()
                        << " mouse_count=" << buttons;
    // Cleared only after the log line above has read its size; the button count was copied before
    // its map was cleared.
    sent_pressed_keys_.clear();
}

// Entering and leaving.

void VideoPresenter::requestInitialViewMode(bool enabled) {
    initial_view_mode_requested_ = enabled;
    ORVO_LOG_INFO(kTag) << "view_mode_state result=initial_mode_requested enabled=" << enabled;
    // Without a connected model the stored flag remains set, so the request outlives this call.
    // With one, viewing mode is entered right away.
    if (!enabled || !model_ || !model_->isConnected() || viewing_mode_) return;
    // The request is consumed before the mode changes, so it is not left behind to be applied a
    // second time.
    initial_view_mode_requested_ = false;
    ORVO_LOG_INFO(kTag) << "view_mode_state result=apply_initial_mode stage=existing_session";
    setViewingMode(true, "device_detail_existing_window");
}

void VideoPresenter::setViewingMode(bool enable, const std::string& source) {
    if (enable == viewing_mode_) return;
    if (enable) {
        // The forced releases go out before the model's gating is switched on and before
        // viewing_mode_ changes.
        releaseSentInput();
        applyViewModeInputBlock(true, "viewing_enter");
        viewing_mode_ = true;
        viewing_pen_enabled_ = 0;
        bool hasPreference = false;
        // The saved toolbar preference is read on each entry. Without a model the toolbar starts
        // visible.
        viewing_toolbar_visible_ = model_ ? model_->viewingToolbarVisible(&hasPreference) : true;
        ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=loaded visible=" << viewing_toolbar_visible_
                            << " has_preference=" << hasPreference << " source=" << source;
        // Entering again during a recovery cancels it. The held sets survive, so the next exit
        // works out afresh whether a recovery is needed.
        input_recovery_pending_ = false;
        // Has to follow the change of viewing_mode_, which applyCursorCapture reads to decide
        // whether capture is wanted.
        applyCursorCapture(true, "viewing_enter");
        // Zero means not shown yet, so the first blocked key press after entering shows the hint
        // without waiting for the spacing.
        view_mode_hint_time_ = 0;
    } else {
        resetViewingPen();
        viewing_mode_ = false;
        viewing_toolbar_visible_ = false;
        // Keys pressed while viewing count too, since the held sets are updated even for blocked
        // events. Without this wait, the release of such a key would be forwarded although its
        // press never was.
        input_recovery_pending_ = !held_keys_.empty() || !held_buttons_.empty();
        applyCursorCapture(true, "viewing_exit");
        // With nothing held this passes false and input opens at once. Otherwise the gating stays
        // on until isInputBlocked sees both held sets empty.
        applyViewModeInputBlock(input_recovery_pending_, "viewing_exit");
    }
    dispatchViewModeToolbar();
    if (model_) model_->syncClipboardState(enable);
    if (enable) {
        shared::reporting::ReportFields fields;
        fields.add("toolbar_status", true);
        report("viewmode_toolbar_status", std::move(fields));
    }
    // Only switches from these two sources are reported as a mode switch; other sources, such as
    // the initial view mode, just reach the log.
    if (source == "control_center" || source == "shortcut") {
        shared::reporting::ReportFields fields;
        fields.add("control_or_view", std::string(enable ? "view" : "control"));
        fields.add("refer_source", std::string(source == "shortcut" ? "by_shortcut" : "by_menu"));
        fields.add("is_cloudpc", control_mode_ == kCloudPcControlMode);
        report("control_mode_switch", std::move(fields));
    }
    ORVO_LOG_INFO(kTag) << "view_mode_state result=changed enabled=" << enable << " source=" << source
                        << " input_recovery_pending=" << input_recovery_pending_;
}

void VideoPresenter::resetViewingPen() {
    discardViewingStroke();
    // Clearing the pending flag makes a late answer or time-out for the earlier toggle count as
    // stale. The request sent below is not recorded as pending either, so its answer is ignored in
    // the same way.
    pen_toggle_pending_ = false;
    if (pen_toggle_timeout_timer_) pen_toggle_timeout_timer_->stop();
    viewing_pen_enabled_ = 0;
    if (model_) model_->sendDrawToggle(false);
}

void VideoPresenter::showViewModeHint(interfaces::IVideoWindow* window) {
    noteInputWindow(window);
    if (!input_window_) return;
    const int64_t now = steadyNowNs();
    // With a hint shown at 10 s, a key press at 14.9 s is silent and one at 15 s shows the hint
    // again, because the difference is then no longer below the spacing.
    if (view_mode_hint_time_ != 0 && now - view_mode_hint_time_ < kNoticeSpacingNs) return;
    view_mode_hint_time_ = now;
    ORVO_LOG_INFO(kTag) << "view_mode_hint result=shown";
    viewing_input_blocked_signal_.emit(this, input_window_);
}

// The pen.

bool VideoPresenter::isAnnotationAvailable() const {
    if (!model_) return false;
    // Support depends on the peer's platform and version, so without a model the answer is no.
    return shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(
        model_->peerPlatform(), model_->controlledVersion(), kAnnotationFeature);
}

// The pen switches at once on the toolbar and the request follows. Success confirms the new state;
// a failed send, an error answer or a time-out puts the old one back, except that a controlled
// side that is not logged in always leaves the pen off. Only one toggle may be outstanding.
void VideoPresenter::toggleViewModePen(int32_t action, interfaces::IVideoWindow* source) {
    if (!viewing_mode_) return;
    if (pen_toggle_pending_) {
        ORVO_LOG_INFO(kTag) << "view_mode_pen_toggle result=ignored reason=toggle_pending action=" << actionWord(action)
                            << " request_id=" << pen_toggle_request_id_;
        return;
    }
    if (action == viewing_pen_enabled_) return;
    if (action == 1) {
        report("viewmode_toolbar_markup");
        if (!isAnnotationAvailable()) {
            ORVO_LOG_WARN(kTag) << "view_mode_pen result=blocked reason=annotation_unsupported platform="
                                << (model_ ? model_->peerPlatform() : 0);
            // Walks a copy, so a window that detaches during the call does not disturb the loop.
            // The pen state has not been touched yet, so nothing needs undoing.
            const auto windows = windows_;
            for (auto* window : windows) {
                if (window) window->offerControlledUpdateChecked(-1, true, false);
            }
            return;
        }
        viewing_pen_enabled_ = 1;
        ORVO_LOG_INFO(kTag) << "view_mode_pen_toggle result=optimistic action=" << actionWord(action);
    } else {
        // An unfinished stroke is dropped before the pen goes off, so it cannot be continued
        // afterwards.
        discardViewingStroke();
        viewing_pen_enabled_ = 0;
    }
    dispatchViewModeToolbar();
    const client_core::video::DrawRequestResult sent =
        model_ ? model_->sendDrawToggle(action == 1) : client_core::video::DrawRequestResult{};
    if (sent.sent) {
        // Id, action and source are stored together: the answer is matched by id, the rollback is
        // derived from the action, and a failure is reported to the source window.
        pen_toggle_request_id_ = static_cast<uint64_t>(sent.requestId);
        pen_toggle_action_ = action;
        pen_toggle_source_ = source;
        pen_toggle_pending_ = true;
        startViewingPenToggleTimeout(pen_toggle_request_id_);
        ORVO_LOG_INFO(kTag) << "view_mode_pen_toggle result=pending action=" << actionWord(action)
                            << " request_id=" << pen_toggle_request_id_;
        return;
    }
    // Undoes the early switch. A failed enable (action 1) returns to 0, a failed disable (action
    // 0) returns to 1.
    viewing_pen_enabled_ = action == 1 ? 0 : 1;
    ORVO_LOG_WARN(kTag) << "view_mode_pen_toggle result=failed action=" << actionWord(action)
                        << " reason=draw_toggle_send";
    dispatchViewModeToolbar();
    // There is no request to name when sending failed, so the id passed on for logging is 0.
    notifyPenToggleFailed(source, action, 0);
}

void VideoPresenter::startViewingPenToggleTimeout(uint64_t requestId) {
    if (!pen_toggle_timeout_timer_) pen_toggle_timeout_timer_ = std::make_unique<utils::Timer>(kPenToggleTimeoutMs, 0);
    // One timer is reused for all toggles, so any earlier run is stopped before the new one
    // starts.
    pen_toggle_timeout_timer_->stop();
    pen_toggle_timeout_timer_->start(weakCallback([this, requestId](utils::Timer&) {
        client_core::ClientCore* core = client_core::ClientCore::instance();
        if (!core) return;
        // The pen state is changed in a main thread task rather than in the timer callback. The
        // answer may arrive before that task runs, which is why the request id travels with it.
        core->postMainThreadTask(weakCallback([this, requestId] { onViewingPenToggleTimeout(requestId); }), 0);
    }));
}

void VideoPresenter::onViewingPenToggleTimeout(uint64_t requestId) {
    // If request 7 was answered and request 8 is now pending, a late time-out for 7 fails the id
    // comparison and leaves 8 untouched.
    if (!pen_toggle_pending_ || requestId != pen_toggle_request_id_) return;
    pen_toggle_pending_ = false;
    if (pen_toggle_timeout_timer_) pen_toggle_timeout_timer_->stop();
    viewing_pen_enabled_ = pen_toggle_action_ == 1 ? 0 : 1;
    ORVO_LOG_WARN(kTag) << "view_mode_pen_toggle result=failed action=" << actionWord(pen_toggle_action_)
                        << " reason=timeout request_id=" << requestId;
    dispatchViewModeToolbar();
    notifyPenToggleFailed(pen_toggle_source_, pen_toggle_action_, requestId);
}

void VideoPresenter::notifyPenToggleFailed(interfaces::IVideoWindow* window, int32_t action, uint64_t requestId) {
    // The window was remembered when the toggle was sent and may have detached before the answer
    // or time-out, so it is checked before the signal hands it on.
    if (!isAttached(window)) {
        ORVO_LOG_INFO(kTag) << "view_mode_pen_toggle_notification result=skipped action=" << actionWord(action)
                            << " reason=source_window_unavailable request_id=" << requestId;
        return;
    }
    // The tool passed is the one the user tried to select, not the one now active: enabling means
    // pen, disabling means hand.
    viewing_pen_toggle_failed_signal_.emit(
        this, window, action == 1 ? interfaces::ViewingTool::kPen : interfaces::ViewingTool::kHand);
}

void VideoPresenter::disableViewingPenNotLoggedIn() {
    // Read before the state is cleared below. The signal goes out in any case, but the toolbar is
    // refreshed only if the pen was on or a toggle was still pending.
    const bool wasActive = viewing_pen_enabled_ == 1 || pen_toggle_pending_;
    discardViewingStroke();
    viewing_pen_enabled_ = 0;
    ORVO_LOG_INFO(kTag) << "view_mode_pen result=disabled reason=controlled_not_logged_in";
    viewing_pen_unavailable_signal_.emit(this);
    if (wasActive) dispatchViewModeToolbar();
}

void VideoPresenter::showViewingPenLockedToast() {
    const int64_t now = steadyNowNs();
    if (pen_locked_toast_time_ != 0 && now - pen_locked_toast_time_ < kNoticeSpacingNs) return;
    pen_locked_toast_time_ = now;
    ORVO_LOG_INFO(kTag) << "view_mode_pen result=locked_toast_shown";
    viewing_pen_locked_signal_.emit(this);
}

void VideoPresenter::onDrawToggleResult(const client_core::video::DrawToggleResult& result) {
    const uint64_t id = static_cast<uint64_t>(result.requestId);
    // Answers are accepted only for the one outstanding toggle. One that arrives after the
    // time-out has already rolled back is dropped here, so it cannot flip the pen again.
    if (!pen_toggle_pending_ || id != pen_toggle_request_id_) {
        ORVO_LOG_EVERY(::utils::kLogInfo, kTag, 100)
            << "view_mode_pen_toggle result=ignored reason=stale_response request_id=" << id
            << " expected_request_id=" << (pen_toggle_pending_ ? pen_toggle_request_id_ : 0);
        return;
    }
    const char* action = actionWord(pen_toggle_action_);
    pen_toggle_pending_ = false;
    if (pen_toggle_timeout_timer_) pen_toggle_timeout_timer_->stop();
    // Here the pen ends up off whichever way it was being switched. For a failed disable that
    // differs from the general error below, which turns the pen back on.
    if (result.errorCode == 2) {
        ORVO_LOG_WARN(kTag) << "view_mode_pen_toggle result=failed action=" << action
                            << " reason=controlled_not_logged_in request_id=" << id;
        disableViewingPenNotLoggedIn();
        return;
    }
    if (result.errorCode != 0) {
        viewing_pen_enabled_ = pen_toggle_action_ == 1 ? 0 : 1;
        ORVO_LOG_WARN(kTag) << "view_mode_pen_toggle result=failed action=" << action
                            << " reason=controlled_toggle request_id=" << id;
        dispatchViewModeToolbar();
        notifyPenToggleFailed(pen_toggle_source_, pen_toggle_action_, id);
        return;
    }
    const int32_t state = pen_toggle_action_ == 1 ? 1 : 0;
    // Normally the early switch already shows this state, so the toolbar is refreshed only if the
    // pen state was changed between request and answer.
    const bool changed = state != viewing_pen_enabled_;
    viewing_pen_enabled_ = state;
    ORVO_LOG_INFO(kTag) << "view_mode_pen_toggle result=success action=" << action << " request_id=" << id;
    if (changed) dispatchViewModeToolbar();
}

void VideoPresenter::onDrawStrokeResult(const client_core::video::DrawStrokeResult& result) {
    const uint64_t id = static_cast<uint64_t>(result.requestId);
    // Taking the id also claims it, so only results for requests the annotation session still has
    // pending are acted on.
    if (!annotation_session_ || !annotation_session_->takePendingRequest(id)) {
        ORVO_LOG_EVERY(::utils::kLogInfo, kTag, 100)
            << "view_mode_stroke result=ignored reason=stale_response request_id=" << id
            << " code=" << result.errorCode;
        return;
    }
    switch (result.errorCode) {
        case 0:
            return;
        case 3:
            // Code 3 drops the current stroke but leaves the pen on, so the user can try again.
            // Code 2 below turns the pen off as well.
            annotation_session_->discardStroke();
            showViewingPenLockedToast();
            return;
        case 2:
            disableViewingPenNotLoggedIn();
            return;
        default:
            ORVO_LOG_EVERY(::utils::kLogWarn, kTag, 100)
                << "view_mode_stroke result=failed request_id=" << id << " error_code=" << result.errorCode;
    }
}

// Strokes.

bool VideoPresenter::beginViewingStroke(int32_t screen, bool clearExisting, float x, float y) {
    // A stroke needs an active pen, a session, a model and a screen id of zero or more. False
    // means that no stroke was started.
    if (!isViewingPenActive() || !annotation_session_ || screen < 0 || !model_) return false;
    return annotation_session_->beginStroke(screen, clearExisting, x, y);
}

bool VideoPresenter::addViewingStrokePoint(float x, float y) {
    if (!annotation_session_ || !model_) return false;
    return annotation_session_->appendStrokePoints({{x, y}});
}

void VideoPresenter::finishViewingStroke() {
    if (annotation_session_) annotation_session_->finishStroke();
}

void VideoPresenter::discardViewingStroke() {
    if (annotation_session_) annotation_session_->discardStroke();
}

// Toolbar.

void VideoPresenter::setViewModeToolbarVisible(bool visible, const std::string& source) {
    // Outside viewing mode the call does nothing, so the saved preference changes only through a
    // real switch while viewing.
    if (!viewing_mode_ || visible == viewing_toolbar_visible_) return;
    viewing_toolbar_visible_ = visible;
    if (model_) {
        model_->saveViewingToolbarVisible(visible);
    } else {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_preference result=skipped reason=model_unavailable visible="
                            << visible << " source=" << source;
    }
    shared::reporting::ReportFields fields;
    fields.add("toolbar_status", visible);
    report("viewmode_toolbar_status", std::move(fields));
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=changed visible=" << visible << " source=" << source;
    dispatchViewModeToolbar();
}

bool VideoPresenter::hideViewModeToolbar(const std::string& source) {
    setViewModeToolbarVisible(false, source);
    if (!model_) {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_hidden_tip result=ignored reason=model_unavailable";
        return false;
    }
    // The prompt setting is returned even if the toolbar was already hidden and the call above did
    // nothing. Without a model the answer is false.
    return model_->viewingToolbarClosePrompt();
}

void VideoPresenter::suppressViewModeToolbarHiddenTip() {
    if (!model_) {
        ORVO_LOG_WARN(kTag) << "view_mode_toolbar_hidden_tip result=ignored reason=model_unavailable";
        return;
    }
    model_->suppressViewingToolbarClosePrompt();
}

interfaces::ViewingToolbarState VideoPresenter::viewingToolbarState(int32_t screen) const {
    interfaces::ViewingToolbarState state;
    state.viewing = viewing_mode_;
    state.penState = viewing_pen_enabled_;
    state.toolbarVisible = viewing_toolbar_visible_;
    if (model_) {
        const int32_t platform = model_->peerPlatform();
        // Only on these two platforms does missing support mark annotation as unavailable in the
        // state. On others the entry stays, and toggleViewModePen makes the update offer when the
        // pen is chosen.
        if ((platform == kPlatformLinux || platform == kPlatformMac) && !isAnnotationAvailable()) {
            state.annotationAvailable = false;
            ORVO_LOG_LIMITED(::utils::kLogInfo, kTag, 10)
                << "view_mode_annotation_entry result=hidden reason=capability_unsupported "
                   "feature="
                << kAnnotationFeature << " platform=" << platform << " version=" << model_->controlledVersion();
        }
    }
    state.inputRecoveryPending = input_recovery_pending_;
    state.customZoom = viewing_custom_zoom_;
    state.adaptive = videoMode() == kVideoModeAdaptive;
    const auto scale = adaptive_scales_.find(screen);
    const bool hasScale = scale != adaptive_scales_.end();
    // A custom zoom wins over the adaptive scale. With neither, the state keeps its default zoom.
    if (viewing_custom_zoom_) {
        state.zoom = viewing_zoom_;
    } else if (state.adaptive && hasScale) {
        state.zoom = scale->second;
    }
    // In adaptive mode without a custom zoom, the buttons stay off until a scale for this screen
    // is known, as applyViewModeZoom would have no value to step from.
    const bool zoomable = viewing_mode_ && !(state.adaptive && !viewing_custom_zoom_ && !hasScale);
    // The limits are tested with a small margin: at 0.25 zooming out is off, at 0.30 it is on.
    state.zoomOutEnabled = zoomable && state.zoom > 0.2501;
    state.zoomInEnabled = zoomable && state.zoom < 3.9999;
    state.notViewing = !viewing_mode_;
    return state;
}

void VideoPresenter::dispatchViewModeToolbar() {
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=dispatch enabled=" << viewing_mode_
                        << " visible=" << viewing_toolbar_visible_ << " custom_zoom=" << viewing_custom_zoom_
                        << " window_count=" << windows_.size();
    for (auto* window : windows_) {
        // The state is built per window, because the adaptive scale, and with it the zoom and its
        // buttons, depends on the screen that window shows.
        if (window) window->applyViewingToolbarState(viewingToolbarState(window->currentScreenId()));
    }
}

// Zoom and video mode.

void VideoPresenter::applyViewModeZoom(int32_t screen, int32_t direction, const std::string& source) {
    if (direction == 0 || !viewing_mode_) return;
    const bool adaptive = screen_ && screen_->videoMode() == kVideoModeAdaptive;
    // True when the step starts from the fitted scale rather than a chosen zoom. This first step
    // has to leave adaptive mode, and its start value may lie outside the zoom range.
    const bool adaptiveBase = adaptive && !viewing_custom_zoom_;
    double current = 1.0;
    if (viewing_custom_zoom_) {
        current = viewing_zoom_;
    } else if (adaptiveBase) {
        const auto scale = adaptive_scales_.find(screen);
        if (scale == adaptive_scales_.end()) {
            ORVO_LOG_INFO(kTag) << "view_mode_zoom result=ignored reason=adaptive_scale_unavailable screen_id="
                                << screen << " source=" << source;
            return;
        }
        current = scale->second;
    }
    double zoom = 0;
    if (direction > 0) {
        if (current >= kMaxZoom) return;
        // A fitted scale of 0.18 jumps to 0.25 instead of 0.23, so the result lies in range. In
        // the other direction 4.5 drops straight to 4.0. From 1.0 one step up gives 1.05.
        zoom = adaptiveBase && current < kMinZoom ? kMinZoom : std::min(current + kZoomStep, kMaxZoom);
    } else {
        if (current <= kMinZoom) return;
        zoom = adaptiveBase && current > kMaxZoom ? kMaxZoom : std::max(current - kZoomStep, kMinZoom);
    }
    // Repeated steps of 0.05 gather rounding errors. Snapping to the exact limit lets the
    // comparisons with the limits above stop the next step.
    if (std::fabs(zoom - kMaxZoom) < 0.0001) {
        zoom = kMaxZoom;
    } else if (std::fabs(zoom - kMinZoom) < 0.0001) {
        zoom = kMinZoom;
    }
    if (std::fabs(zoom - current) < 0.001) return;
    // Set before applyVideoMode, which refreshes the toolbar from these fields. Passing false
    // there keeps the new zoom from being reset.
    viewing_custom_zoom_ = true;
    viewing_zoom_ = zoom;
    if (adaptiveBase) applyVideoMode(kVideoModeOriginal, false);
    shared::reporting::ReportFields fields;
    fields.add("refer_source", std::string(source == "wheel" ? "by_wheel" : "by_button"));
    report("viewmode_toolbar_zoom", std::move(fields));
    ORVO_LOG_INFO(kTag) << "view_mode_zoom result=changed screen_id=" << screen << " previous_zoom=" << current
                        << " zoom=" << zoom << " source=" << source << " adaptive_base=" << adaptiveBase;
    // Coming from adaptive mode, the mode change has already refreshed the toolbar while viewing.
    if (!adaptiveBase) dispatchViewModeToolbar();
}

void VideoPresenter::setViewModeWindow(bool fitToWindow, const std::string& source) {
    // The preference is saved first and does not depend on whether the mode can be applied now;
    // applyVideoMode returns early without windows or a screen.
    if (model_) model_->saveVideoModePreference(fitToWindow ? kVideoModeAdaptive : kVideoModeOriginal);
    ORVO_LOG_INFO(kTag) << "view_mode_window result=changed mode=" << fitToWindow << " source=" << source;
    applyVideoMode(fitToWindow ? kVideoModeAdaptive : kVideoModeOriginal, true);
    report(fitToWindow ? "viewmode_toolbar_fit_window" : "viewmode_toolbar_fullsize");
}

void VideoPresenter::applyVideoMode(int32_t mode, bool resetCustomZoom) {
    if (video_stopped_ || windows_.empty() || !screen_) return;
    const int32_t previous = screen_->videoMode();
    ORVO_LOG_INFO(kTag) << "video_mode_apply requested=" << mode << " previous=" << previous
                        << " same_mode=" << (mode == previous)
                        << " adaptive_scale_cache_invalidated=" << (mode == kVideoModeAdaptive && mode != previous);
    if (mode == previous) {
        // With the mode unchanged, the only possible work is dropping a custom zoom. That needs a
        // new layout but no restart of rendering.
        if (!resetCustomZoom || !viewing_custom_zoom_) return;
        viewing_custom_zoom_ = false;
        viewing_zoom_ = 1.0;
        for (auto* window : windows_) {
            if (window) window->applyVideoModeLayout(true);
        }
        dispatchViewModeToolbar();
        return;
    }
    screen_->setVideoMode(mode);
    if (mode == kVideoModeAdaptive) {
        // The cached scales belong to an earlier adaptive layout. Until noteAdaptiveScale supplies
        // new ones, the toolbar cannot zoom from this mode.
        adaptive_scales_.clear();
        if (resetCustomZoom && viewing_custom_zoom_) {
            ORVO_LOG_WARN(kTag) << "video_mode_state_reset reason=adaptive_mode previous_custom_zoom=1 previous_zoom="
                                << viewing_zoom_;
            viewing_custom_zoom_ = false;
            viewing_zoom_ = 1.0;
        }
    }
    const std::vector<int> active = screen_->openedScreenIds();
    const bool adaptive = mode == kVideoModeAdaptive;
    ORVO_LOG_INFO(kTag) << "video_mode_apply order="
                        << (adaptive ? "start_render_then_transform" : "transform_then_start_render")
                        << " active_screen_count=" << active.size();
    auto restart = [this](int32_t screen) {
        ORVO_LOG_INFO(kTag) << "video_mode_apply screen_id=" << screen << " stage=start_render_begin";
        const bool started = startScreenRender(screen, true);
        ORVO_LOG_INFO(kTag) << "video_mode_apply screen_id=" << screen << " stage=start_render result=" << started;
    };
    auto layOut = [this](int32_t screen) {
        if (auto* window = windowShowing(screen)) {
            window->applyVideoModeLayout(true);
        } else {
            ORVO_LOG_WARN(kTag) << "video_mode_apply screen_id=" << screen
                                << " stage=transform result=skipped reason=window_missing";
        }
    };
    // Each screen finishes both steps before the next begins. A screen without a window skips the
    // layout but still has its rendering restarted.
    for (int screen : active) {
        if (adaptive) {
            restart(screen);
            layOut(screen);
        } else {
            layOut(screen);
            restart(screen);
        }
    }
    // Windows whose screen is not among the opened ones were missed by the loop above. They get
    // the new layout only, with no render start.
    for (auto* window : windows_) {
        if (!window || std::find(active.begin(), active.end(), window->currentScreenId()) != active.end()) continue;
        ORVO_LOG_INFO(kTag) << "video_mode_apply screen_id=" << window->currentScreenId()
                            << " stage=transform result=attempted reason=inactive_window";
        window->applyVideoModeLayout(true);
    }
    if (viewing_mode_) dispatchViewModeToolbar();
}

void VideoPresenter::onVideoModeChanged(int32_t mode) {
    // Only records the mode. Layout, rendering and zoom are left as they are, unlike in
    // applyVideoMode.
    if (screen_) screen_->setVideoMode(mode);
    ORVO_LOG_INFO(kTag) << "video_mode result=changed mode=" << mode;
}

void VideoPresenter::noteAdaptiveScale(const ConnectionFrameRectWithScreen& rect) {
    if (!screen_ || screen_->videoMode() != kVideoModeAdaptive) return;
    const double x = rect.rect[6];
    const double y = rect.rect[7];
    // Rejects NaN, infinity, zero and negative values, so every cached scale is a usable starting
    // point for zooming.
    if (!std::isfinite(x) || !std::isfinite(y) || x <= 0 || y <= 0) return;
    // Unequal scales are logged but still accepted, and the horizontal one is stored.
    if (std::fabs(x - y) > 0.001) {
        ORVO_LOG_WARN(kTag) << "video_transform result=non_uniform_scale screen_id=" << rect.screenIndex
                            << " x_scale=" << x << " y_scale=" << y;
    }
    const auto known = adaptive_scales_.find(rect.screenIndex);
    // Tiny changes are ignored to spare the windows a refresh: with 0.5 cached, 0.50005 is dropped
    // and 0.501 is stored.
    if (known != adaptive_scales_.end() && std::fabs(known->second - x) <= 0.0001) return;
    adaptive_scales_[rect.screenIndex] = x;
    ORVO_LOG_INFO(kTag) << "video_transform result=adaptive_scale_updated screen_id=" << rect.screenIndex
                        << " scale=" << x;
    // While a custom zoom is active the toolbar shows that instead, so a new fitted scale changes
    // nothing visible.
    if (viewing_mode_ && !viewing_custom_zoom_) dispatchViewModeToolbar();
}

// Mouse and cursor capture.

void VideoPresenter::updateCaptureMouse(interfaces::IVideoWindow* window, bool capture) {
    if (!isAttached(window)) {
        ORVO_LOG_WARN(kTag) << "capture_mouse_update result=ignored reason=window_unregistered";
        return;
    }
    if (capture) {
        const bool hadOwner = capture_owner_ != nullptr;
        capture_owner_ = window;
        // Taking over from another window changes only the owner, since capture is already on.
        if (!hadOwner) applyCursorCapture(true, "capture_owner");
        return;
    }
    // Only the current owner can give capture up. If A captures and then B does, a later release
    // from A is ignored and B keeps it.
    if (window != capture_owner_) return;
    capture_owner_ = nullptr;
    applyCursorCapture(true, "capture_owner");
}

void VideoPresenter::applyCursorCapture(bool immediate, const std::string& source) {
    // Capture is wanted while a window owns it or viewing mode is on. Leaving viewing mode
    // therefore keeps capture if an owner remains, and an owner letting go during viewing changes
    // nothing.
    const bool capture = capture_owner_ != nullptr || viewing_mode_;
    if (capture == capture_enabled_) return;
    capture_enabled_ = capture;
    if (screen_) screen_->setCursorCapture(capture);
    ORVO_LOG_INFO(kTag) << "cursor_capture result=changed capture=" << capture << " viewing_mode=" << viewing_mode_
                        << " owner_present=" << (capture_owner_ != nullptr) << " immediate=" << immediate
                        << " source=" << source;
    if (!immediate || !screen_ || !model_) return;
    // Sends a fresh render configuration for each opened screen, built after the capture setting
    // has been handed to the screen object. The request ids are not kept.
    for (int screen : screen_->openedScreenIds()) {
        int64_t requestId = 0;
        model_->updateVideoRenderConfig(screen, screen_->renderConfig(screen, true), requestId);
    }
}
