#pragma once

// The rules behind a session window's render surface: which key events go
// to the peer and which stay local (with the per-key state that needs), the
// keyboard shortcuts, when the pointer is captured, the mini window's
// opacity steps, which cursor updates a window applies, and the surface's
// usage events. The surface fills a context, asks, and carries out the
// answer. Key codes are Windows virtual-key codes 0 to 255; larger codes are
// ignored.
//
// Threading: GUI thread only; each render surface owns its presenter.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/video/model/video_widget_model.h"
#include "client_core/video/presenter/video_report_adapter.h"

namespace client_core::video {

// The surface's mouse-mode record: the first six fields are the mode payload
// the session presenter hands its windows, the rest the surface's own flags.
struct WidgetMouseModeState {
    int32_t mode = 0;  // 0 smart, 1 master, 2 controlled; 3 or more counts as 0
    bool forceActive = false;
    int32_t forceKind = 0;  // 1 free pointer, 2 game capture; 0 without force
    float restoreX = 0;
    float restoreY = 0;
    bool hasRestoreCoordinates = false;
    bool manualCapture = false;
    bool controlledSuppressed = false;
    bool smartSuppressed = false;
    bool paused = false;

    bool operator==(const WidgetMouseModeState&) const = default;
};

enum class MouseCaptureSource : int32_t {
    kNone = 0,
    kManual = 1,
    kControlledMode = 2,
    kSmartNullCursor = 3,
    kForceGame = 4,
};

const char* mouseCaptureSourceName(MouseCaptureSource source);
// Sources 1, 2 and 4 hold the pointer in the session presenter's sense.
bool isPointerCaptured(MouseCaptureSource source);

enum class MouseModeCommand : int32_t {
    kStateReplaced = 0,
    kStateUpdated = 1,
    kModeRequested = 2,
    kGameMouseUpdated = 3,
    kToggleLock = 4,
    kPointerPressed = 5,
    kViewingReevaluate = 6,
    kWindowActivationChanged = 7,
    kPause = 8,
    kResume = 9,
    kReleaseAll = 10,
    kForcedMaster = 11,
    kReevaluate = 12,
};

enum class WindowActivation : int32_t {
    kActive = 0,
    kOwnedWindowActive = 1,
    kInactive = 2,
};

struct MouseModePayload {
    int32_t mode = 0;
    bool forceActive = false;
    int32_t forceKind = 0;
    float restoreX = 0;
    float restoreY = 0;
    bool hasRestoreCoordinates = false;
};

struct WidgetRestorePoint {
    float x = 0;
    float y = 0;
    bool operator==(const WidgetRestorePoint&) const = default;
};

struct MouseModeDecision {
    WidgetMouseModeState state;
    MouseCaptureSource source = MouseCaptureSource::kNone;
    std::optional<WidgetRestorePoint> restorePoint;
    bool showReleaseHint = false;
    bool forcedMaster = false;
};

MouseModeDecision evaluateMouseModeCommand(const WidgetMouseModeState& old, MouseModeCommand command,
                                           const std::optional<MouseModePayload>& payload,
                                           const std::optional<WidgetRestorePoint>& restorePoint,
                                           MouseCaptureSource current, bool cursorHidden, WindowActivation activation);

enum class ShortcutActionKind : int32_t {
    kNone = 0,
    kTogglePointerLock = 1,
    kSwitchMonitor = 2,
    kToggleFullscreen = 3,
    kHideFloatingBall = 4,
    kSetVolume = 5,
    kSwitchPrivacyScreen = 6,
    kOpenFileTransfer = 7,
    kExitRemote = 8,
    kSendCtrlAltDel = 9,
    kSwitchSessionWindow = 10,
    kToggleMiniWindow = 11,
    kBossKey = 12,
    kSetNetworkStatus = 13,
    kToggleViewMode = 14,
    kToggleViewToolbar = 15,
    kToggleViewPen = 16,
    kViewZoomOut = 17,
    kViewZoomIn = 18,
    kViewZoomReset = 19,
};

struct ShortcutAction {
    ShortcutActionKind action = ShortcutActionKind::kNone;
    bool handled = false;
    int32_t parameter = 0;
    float value = 0.0f;
    float rememberedValue = -1.0f;
    bool enable = false;
    bool show = false;

    bool operator==(const ShortcutAction&) const = default;
};

// Shortcut ids 1 to 17 name "lock_unlock_mouse" … "toggle_view_pen" in
// order; 18 to 20 are Ctrl+-, Ctrl+= and Ctrl+0; 0 is none.
struct ShortcutContext {
    int32_t shortcut = 0;
    bool remoteAssistWindow = false;
    bool miniWindowBlocked = false;
    bool mouseButtonHeld = false;
    bool privacyScreenOn = false;
    float volume = 0.0f;
    float rememberedVolume = -1.0f;
    bool cloudDevice = false;
    bool networkStatusShown = false;
};

ShortcutAction decideShortcutAction(const ShortcutContext& context);

enum class KeyClassification : int32_t {
    kNone = 0,
    kControllerOnly = 1,
    kLocalFunction = 2,
    kMapped = 3,
};

struct KeyContext {
    bool pressed = false;
    uint32_t keyCode = 0;
    int32_t releaseCode = 0;
    bool controllable = true;
    bool contentAvailable = false;
    bool fullscreen = false;
    bool cursorInWindow = true;
    bool viewingMode = false;
    bool systemShortcutLocal = false;
    KeyClassification classification = KeyClassification::kNone;
    bool suppressRelease = false;
    bool releaseModifiersFirst = false;
    int32_t mappedKey = 0;
    ShortcutAction action;
};

struct KeyEventToSend {
    bool release = false;
    int32_t keyCode = 0;
    bool interrupt = true;
    bool operator==(const KeyEventToSend&) const = default;
};

struct KeyDecision {
    bool consumed = false;
    int32_t heartbeat = 0;  // 1 start the keyboard heartbeat, 2 stop it
    std::vector<uint32_t> releaseKeys;
    bool showViewModeHint = false;
    std::optional<KeyEventToSend> keyEvent;
    std::optional<ShortcutAction> action;
};

struct ModifierState {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool operator==(const ModifierState&) const = default;
};

// Shift, Control, Alt (each plain, left and right) and the Windows keys.
bool isModifierKeyCode(uint32_t code);

// The opacity of a mini window after `steps` wheel steps: 5 % steps from
// 10 % to 100 %.
double nextMiniWindowOpacity(int steps, double opacity);
bool cursorUpdateMatchesWindow(int windowScreen, int updateScreen, int screenTabCount, bool fallback);

class VideoWidgetPresenter {
public:
    static constexpr size_t kKeyCount = 256;

    VideoWidgetPresenter();
    VideoWidgetPresenter(const VideoWidgetPresenter&) = delete;
    VideoWidgetPresenter& operator=(const VideoWidgetPresenter&) = delete;

    void setReporter(VideoReportAdapter::Reporter reporter) { reporter_ = std::move(reporter); }
    void loadImageBytes(const std::string& url, VideoWidgetModel::Callback callback);

    KeyDecision decideKey(const KeyContext& context);
    // Held modifiers in release order; their pressed and suppressed entries
    // are cleared.
    std::vector<uint32_t> releaseHeldModifiers();
    // Every held key, ascending; all key state is cleared.
    std::vector<uint32_t> releaseAllKeys();
    ModifierState modifierState() const;
    void syncModifiers(const std::vector<uint32_t>& heldKeys);
    bool noKeysPressed() const;
    void suppressKeyRelease(uint32_t keyCode);

    void reportControlEnd(const std::string& deviceId, int64_t startTimeMs, int64_t endTimeMs,
                          const std::string& content, const std::string& state);
    void reportLoadingTime(double duration);
    void reportGameMouseMenu(bool open);
    void report(const VideoReportEvent& event);

private:
    VideoReportAdapter::Reporter reporter_;
    std::shared_ptr<VideoWidgetModel> model_;
    std::array<bool, kKeyCount> pressed_{};
    std::array<bool, kKeyCount> modifier_mirror_{};
    std::array<bool, kKeyCount> release_suppressed_{};
};

}  // namespace client_core::video
