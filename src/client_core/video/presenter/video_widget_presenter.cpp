#include "client_core/video/presenter/video_widget_presenter.h"

#include <algorithm>
#include <cmath>

#include "utils/log/log_line.h"

namespace client_core::video {

namespace {

constexpr const char* kTag = "Client.Video";

// Modifiers in the order they are released: Control, Alt (Menu), Shift,
// each plain, left and right, then the two Windows keys.
constexpr std::array<uint32_t, 11> kModifierKeys = {0x11, 0xA2, 0xA3, 0x12, 0xA4, 0xA5, 0x10, 0xA0, 0xA1, 0x5B, 0x5C};

void applyPayload(WidgetMouseModeState& state, const MouseModePayload& p, bool withMode) {
    if (withMode) state.mode = p.mode;
    state.forceActive = p.forceActive;
    state.forceKind = p.forceKind;
    state.restoreX = p.restoreX;
    state.restoreY = p.restoreY;
    state.hasRestoreCoordinates = p.hasRestoreCoordinates;
}

MouseModePayload payloadOf(const WidgetMouseModeState& s) {
    return {s.mode, s.forceActive, s.forceKind, s.restoreX, s.restoreY, s.hasRestoreCoordinates};
}

void applyCommand(WidgetMouseModeState& state, const WidgetMouseModeState& old, MouseModeCommand command,
                  const MouseModePayload& payload, MouseCaptureSource current, WindowActivation activation) {
    using C = MouseModeCommand;
    using S = MouseCaptureSource;
    switch (command) {
        case C::kStateReplaced:
            applyPayload(state, payload, true);
            state.manualCapture = false;
            state.smartSuppressed = false;
            state.paused = false;
            state.controlledSuppressed = state.mode == 2;
            break;
        case C::kStateUpdated:
            applyPayload(state, payload, true);
            if (state.mode == 2 && old.mode != 2) state.controlledSuppressed = true;
            break;
        case C::kModeRequested:
            applyPayload(state, payload, true);
            state.manualCapture = false;
            state.controlledSuppressed = state.mode == 2;
            state.smartSuppressed = false;
            break;
        case C::kGameMouseUpdated:
            applyPayload(state, payload, false);
            if (state.mode == 0 && state.forceActive) state.manualCapture = false;
            break;
        case C::kToggleLock:
            if (state.mode == 0 && state.forceActive) break;
            if (current == S::kNone) {
                state.manualCapture = true;
                state.controlledSuppressed = false;
                state.smartSuppressed = false;
            } else {
                state.manualCapture = false;
                if (state.mode == 2) state.controlledSuppressed = true;
                if (state.mode == 0) state.smartSuppressed = true;
            }
            break;
        case C::kPointerPressed:
            state.controlledSuppressed = false;
            state.smartSuppressed = false;
            break;
        case C::kWindowActivationChanged:
            if (activation != WindowActivation::kInactive) break;
            state.manualCapture = false;
            if (current == S::kManual || current == S::kControlledMode) {
                if (state.mode == 0) state.smartSuppressed = true;
                if (state.mode == 2) state.controlledSuppressed = true;
            }
            if (current == S::kSmartNullCursor) state.smartSuppressed = true;
            break;
        case C::kPause:
            state.paused = true;
            state.manualCapture = false;
            if (state.mode == 2) state.controlledSuppressed = true;
            break;
        case C::kResume:
            state.paused = false;
            if (state.manualCapture && state.mode == 0) {
                state.smartSuppressed = true;
                state.manualCapture = false;
            } else {
                state.manualCapture = false;
                if (state.mode == 2) state.controlledSuppressed = true;
            }
            break;
        case C::kReleaseAll:
            state.manualCapture = false;
            state.controlledSuppressed = true;
            state.smartSuppressed = true;
            break;
        case C::kForcedMaster:
            state.mode = 1;
            state.manualCapture = false;
            state.controlledSuppressed = true;
            state.smartSuppressed = true;
            break;
        default:
            break;
    }
}

MouseCaptureSource decideSource(const WidgetMouseModeState& s, MouseModeCommand command, MouseCaptureSource current,
                                bool cursorHidden, WindowActivation activation) {
    using S = MouseCaptureSource;
    const bool controlledOk = s.mode == 2 && !s.controlledSuppressed;
    const bool smartOk = s.mode == 0 && cursorHidden && !s.smartSuppressed;
    const bool forced = s.mode == 0 && s.forceActive;
    if (command == MouseModeCommand::kViewingReevaluate || command == MouseModeCommand::kReleaseAll ||
        command == MouseModeCommand::kForcedMaster) {
        return S::kNone;
    }
    if (s.paused) {
        if (forced) return S::kNone;
        if (activation == WindowActivation::kOwnedWindowActive && current == S::kManual) {
            return s.manualCapture ? S::kManual : S::kNone;
        }
        if (activation == WindowActivation::kOwnedWindowActive && current == S::kControlledMode) {
            return controlledOk ? S::kControlledMode : S::kNone;
        }
        if (activation != WindowActivation::kActive) return S::kNone;
        if (s.manualCapture) return S::kManual;
        return controlledOk ? S::kControlledMode : S::kNone;
    }
    switch (activation) {
        case WindowActivation::kActive:
            if (forced) return s.forceKind == 2 ? S::kForceGame : S::kNone;
            if (s.manualCapture) return S::kManual;
            if (controlledOk) return S::kControlledMode;
            return smartOk ? S::kSmartNullCursor : S::kNone;
        case WindowActivation::kOwnedWindowActive:
            // What holds keeps holding.
            if (current == S::kManual && s.manualCapture) return S::kManual;
            if (current == S::kControlledMode && controlledOk) return S::kControlledMode;
            if (current == S::kSmartNullCursor && smartOk) return S::kSmartNullCursor;
            if (current == S::kForceGame && forced && s.forceKind == 2) return S::kForceGame;
            return S::kNone;
        default:
            return S::kNone;
    }
}

VideoReportEvent reportEvent(const char* name) {
    VideoReportEvent event;
    event.kind = 1;
    event.name = name;
    return event;
}

}  // namespace

bool isModifierKeyCode(uint32_t code) {
    return std::find(kModifierKeys.begin(), kModifierKeys.end(), code) != kModifierKeys.end();
}

const char* mouseCaptureSourceName(MouseCaptureSource source) {
    switch (source) {
        case MouseCaptureSource::kNone:
            return "none";
        case MouseCaptureSource::kManual:
            return "manual";
        case MouseCaptureSource::kControlledMode:
            return "controlled_mode";
        case MouseCaptureSource::kSmartNullCursor:
            return "smart_null_cursor";
        case MouseCaptureSource::kForceGame:
            return "force_game";
    }
    return "unknown";
}

bool isPointerCaptured(MouseCaptureSource source) {
    return source == MouseCaptureSource::kManual || source == MouseCaptureSource::kControlledMode ||
           source == MouseCaptureSource::kForceGame;
}

MouseModeDecision evaluateMouseModeCommand(const WidgetMouseModeState& old, MouseModeCommand command,
                                           const std::optional<MouseModePayload>& payload,
                                           const std::optional<WidgetRestorePoint>& restorePoint,
                                           MouseCaptureSource current, bool cursorHidden, WindowActivation activation) {
    MouseModeDecision decision;
    WidgetMouseModeState& state = decision.state;
    state = old;
    applyCommand(state, old, command, payload.value_or(payloadOf(old)), current, activation);
    if (state.mode >= 3 || state.mode < 0) state.mode = 0;
    if (!state.forceActive) state.forceKind = 0;
    decision.source = decideSource(state, command, current, cursorHidden, activation);
    if (restorePoint && decision.source != MouseCaptureSource::kForceGame &&
        (old.forceActive || (current == MouseCaptureSource::kSmartNullCursor && !cursorHidden))) {
        decision.restorePoint = restorePoint;
    }
    decision.showReleaseHint =
        current == MouseCaptureSource::kNone &&
        (decision.source == MouseCaptureSource::kManual || decision.source == MouseCaptureSource::kControlledMode);
    decision.forcedMaster = command == MouseModeCommand::kForcedMaster;
    return decision;
}

ShortcutAction decideShortcutAction(const ShortcutContext& c) {
    using K = ShortcutActionKind;
    ShortcutAction result;
    auto act = [&result](K kind, int32_t parameter = 0) {
        result.action = kind;
        result.handled = true;
        result.parameter = parameter;
    };
    switch (c.shortcut) {
        case 1:
            act(K::kTogglePointerLock);
            break;
        case 2:
            act(K::kSwitchMonitor, 1);
            break;
        case 3:
            act(K::kSwitchMonitor, 2);
            break;
        case 4:
            act(K::kToggleFullscreen);
            break;
        case 5:
            act(K::kHideFloatingBall);
            break;
        case 6:
            act(K::kSetVolume);
            if (c.volume > 0.0001f) {
                result.value = 0.0f;
                result.rememberedValue = c.volume;
            } else {
                result.value = c.rememberedVolume > 0.0001f ? c.rememberedVolume : 1.0f;
                result.rememberedValue = result.value;
            }
            break;
        case 7:
            if (c.remoteAssistWindow) break;
            act(K::kSwitchPrivacyScreen);
            result.enable = !c.privacyScreenOn;
            break;
        case 8:
            act(K::kOpenFileTransfer);
            break;
        case 9:
            act(K::kExitRemote);
            break;
        case 10:
            act(K::kSendCtrlAltDel);
            break;
        case 11:
            act(K::kSwitchSessionWindow);
            break;
        case 12:
            // Swallowed while the mini window may not open.
            act(c.miniWindowBlocked || c.mouseButtonHeld ? K::kNone : K::kToggleMiniWindow);
            break;
        case 13:
            act(K::kBossKey);
            break;
        case 14:
            act(K::kSetNetworkStatus);
            result.show = !c.networkStatusShown;
            break;
        case 15:
            if (c.cloudDevice) {
                ORVO_LOG_WARN(kTag) << "view_mode_shortcut result=blocked reason=cloud_device";
                act(K::kNone);
            } else {
                act(K::kToggleViewMode);
            }
            break;
        case 16:
            act(K::kToggleViewToolbar);
            break;
        case 17:
            act(K::kToggleViewPen);
            break;
        case 18:
            act(K::kViewZoomOut);
            break;
        case 19:
            act(K::kViewZoomIn);
            break;
        case 20:
            act(K::kViewZoomReset);
            break;
        default:
            break;
    }
    return result;
}

double nextMiniWindowOpacity(int steps, double opacity) {
    const long percent = std::clamp(std::lround(opacity * 100.0), 10L, 100L);
    const long index = std::clamp(std::lround((percent - 10) / 5.0) + steps, 0L, 18L);
    return static_cast<double>(index * 5 + 10) / 100.0;
}

bool cursorUpdateMatchesWindow(int windowScreen, int updateScreen, int screenTabCount, bool fallback) {
    if (windowScreen < 0) return false;
    if (updateScreen < 0) return fallback;
    if (windowScreen == updateScreen) return true;
    return updateScreen == 0 && screenTabCount == 1;
}

VideoWidgetPresenter::VideoWidgetPresenter() : model_(std::make_shared<VideoWidgetModel>()) {}

void VideoWidgetPresenter::loadImageBytes(const std::string& url, VideoWidgetModel::Callback callback) {
    if (model_) {
        model_->loadImageBytes(url, std::move(callback));
        return;
    }
    if (callback) callback(VideoImageLoadResult{});
}

KeyDecision VideoWidgetPresenter::decideKey(const KeyContext& c) {
    KeyDecision result;
    if (!c.controllable || c.keyCode >= kKeyCount) return result;
    const uint32_t key = c.keyCode;
    const bool wasPressed = pressed_[key];
    pressed_[key] = c.pressed;
    modifier_mirror_[key] = c.pressed;
    if (!c.pressed) {
        if (noKeysPressed()) result.heartbeat = 2;
        if (release_suppressed_[key]) {
            release_suppressed_[key] = false;
            return result;
        }
        result.keyEvent = KeyEventToSend{true, c.releaseCode, true};
        return result;
    }
    if (c.releaseModifiersFirst) result.releaseKeys = releaseHeldModifiers();
    auto releaseModifiersToo = [&] {
        for (uint32_t code : releaseHeldModifiers()) result.releaseKeys.push_back(code);
    };
    switch (c.classification) {
        case KeyClassification::kLocalFunction:
            if (c.suppressRelease) release_suppressed_[key] = true;
            return result;
        case KeyClassification::kControllerOnly:
            // An auto-repeated mini-window toggle acts once.
            if (!(wasPressed && c.action.action == ShortcutActionKind::kToggleMiniWindow)) {
                if (c.suppressRelease) release_suppressed_[key] = true;
                result.action = c.action;
            }
            result.consumed = c.action.handled;
            return result;
        default:
            break;
    }
    // A repeat of a key whose press stayed here (a shortcut whose modifier
    // has gone since, a local system shortcut, viewing mode) stays here
    // too: its release is not sent, so the peer would keep it pressed.
    if (wasPressed && release_suppressed_[key]) return result;
    if (c.viewingMode) {
        releaseModifiersToo();
        result.showViewModeHint = !isModifierKeyCode(key);
        // A repeat of a key whose press went out before viewing began keeps
        // its release: the presenter needs it to end the input recovery.
        if (!wasPressed) release_suppressed_[key] = true;
        return result;
    }
    if (c.classification == KeyClassification::kMapped) {
        result.heartbeat = 1;
        result.keyEvent = KeyEventToSend{false, c.mappedKey, true};
        result.consumed = true;
        return result;
    }
    if (c.systemShortcutLocal) {
        releaseModifiersToo();
        release_suppressed_[key] = true;
        return result;
    }
    if (c.contentAvailable && (c.fullscreen || c.cursorInWindow)) {
        result.heartbeat = 1;
        result.keyEvent = KeyEventToSend{false, static_cast<int32_t>(key), true};
        result.consumed = true;
    }
    return result;
}

std::vector<uint32_t> VideoWidgetPresenter::releaseHeldModifiers() {
    std::vector<uint32_t> released;
    for (uint32_t code : kModifierKeys) {
        if (!pressed_[code]) continue;
        released.push_back(code);
        pressed_[code] = false;
        release_suppressed_[code] = false;
    }
    return released;
}

std::vector<uint32_t> VideoWidgetPresenter::releaseAllKeys() {
    std::vector<uint32_t> released;
    for (uint32_t code = 0; code < kKeyCount; ++code) {
        if (pressed_[code]) released.push_back(code);
    }
    pressed_.fill(false);
    modifier_mirror_.fill(false);
    release_suppressed_.fill(false);
    return released;
}

ModifierState VideoWidgetPresenter::modifierState() const {
    const auto& m = modifier_mirror_;
    return {m[0x11] || m[0xA2] || m[0xA3], m[0x12] || m[0xA4] || m[0xA5], m[0x10] || m[0xA0] || m[0xA1],
            m[0x5B] || m[0x5C]};
}

void VideoWidgetPresenter::syncModifiers(const std::vector<uint32_t>& heldKeys) {
    for (uint32_t code : kModifierKeys) modifier_mirror_[code] = false;
    for (uint32_t code : heldKeys) {
        if (code < kKeyCount && isModifierKeyCode(code)) modifier_mirror_[code] = true;
    }
}

bool VideoWidgetPresenter::noKeysPressed() const {
    return std::none_of(pressed_.begin(), pressed_.end(), [](bool held) { return held; });
}

void VideoWidgetPresenter::suppressKeyRelease(uint32_t keyCode) {
    if (keyCode < kKeyCount) release_suppressed_[keyCode] = true;
}

void VideoWidgetPresenter::reportControlEnd(const std::string& deviceId, int64_t startTimeMs, int64_t endTimeMs,
                                            const std::string& content, const std::string& state) {
    VideoReportEvent event = reportEvent("event_control_end");
    event.fields = {{"device_id", deviceId},
                    {"start_time", startTimeMs},
                    {"end_time", endTimeMs},
                    {"content_string", content},
                    {"state_string", state}};
    report(event);
}

void VideoWidgetPresenter::reportLoadingTime(double duration) {
    VideoReportEvent event = reportEvent("event_control_loading_time");
    event.fields = {{"duration", duration}};
    report(event);
}

void VideoWidgetPresenter::reportGameMouseMenu(bool open) {
    VideoReportEvent event = reportEvent("click_video_menu_game_mouse");
    event.fields = {{"state_string", std::string(open ? "open" : "close")}};
    report(event);
}

void VideoWidgetPresenter::report(const VideoReportEvent& event) {
    if (reporter_) reporter_(event);
}

}  // namespace client_core::video
