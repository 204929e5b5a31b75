#pragma once

// The records and answers of the small choices the session windows leave to
// the presenter (toasts, the delay-reason window, the controllable state,
// overlays, mini mode, closing, tabs, virtual screens, the privacy panel's
// summary, network quality levels). The functions are static members of
// VideoPresenter: pure, no state.

#include <cstdint>
#include <string>
#include <utility>

namespace video_decisions {

enum class CommonToastDecision : int32_t { kSuppress = 0, kShow = 1, kHold = 2, kDrop = 3 };

struct CommonToastRequest {
    int32_t type = 0;  // 1 to 3, 0 for any other
    bool widgetPresent = false;
    bool firstOverlayVisible = false;
    bool secondOverlayVisible = false;
    bool miniMode = false;
    bool minimised = false;
    bool toastVisible = false;
    int32_t currentType = 0;
    bool pendingHeld = false;
    int32_t pendingType = 0;
};

// (show 1 or 0, reason).
using DelayReasonDecision = std::pair<int32_t, int32_t>;

struct DelayReasonRequest {
    bool reasonPresent = false;
    bool miniMode = false;
    bool controllable = true;
    int64_t nowMs = 0;
    int64_t lastVirtualDisplayRequestMs = 0;
    bool userDeclined = false;
    bool windowShown = false;
    bool mainWindowFound = false;
    bool menuOpen = false;
    bool mainWindowVisible = false;
    bool mainWindowActive = false;
    bool mainWindowMinimised = false;
    int64_t nowSeconds = 0;
    int64_t lastClosedSeconds = 0;
};

struct ControllablePermissions {
    bool allowCapture = false;
    bool allowOperate = false;
    bool supportSound = false;
    bool operator==(const ControllablePermissions&) const = default;
};

struct ControllableDecision {
    int32_t action = 0;  // 0 unsupported platform, 1 not controllable, 2 controllable
    int32_t miniModeFlag = 0;
    ControllablePermissions permissions;
};

struct ControllableRequest {
    int32_t platformClass = 0;  // 1 macOS, 2 Windows, 0 other
    bool controllable = false;
    ControllablePermissions permissions;
    bool miniMode = false;
};

// 0 nothing, 1 the network status, 2 the floating ball, 3 both.
using OverlayRestoreDecision = int32_t;

// (action, flag): 0 nothing, 1 refuse, 2 confirm first, 3 remove at once.
using VirtualScreenRemovalDecision = std::pair<int32_t, int32_t>;

struct VirtualScreenRemovalRequest {
    bool miniMode = false;
    bool primaryWindow = false;
    int32_t tabCount = 0;
    int32_t windowCount = 1;
    bool removeWithoutPrompt = false;
    int32_t flag = 1;
};

enum class CloseDecision : int32_t { kNothing = 0, kCloseSecondary = 1, kAskEnd = 2, kAskEndFromMini = 3, kClose = 4 };

struct CloseDecisionResult {
    CloseDecision decision = CloseDecision::kNothing;
    bool primaryMinimised = false;
};

struct MiniModeRequest {
    bool presenterPresent = false;
    bool miniMode = false;
    bool minimised = false;
    bool otherSessionsOpen = false;
    bool exclusionWaived = false;
    bool contentWindowPresent = false;
};

enum class OverlayDecision : int32_t { kShow = 0, kSuppress = 1, kShowInMiniMode = 2 };

enum class AddVirtualScreenDecision : int32_t {
    kUnsupported = 1,
    kTooManyVirtual = 2,
    kTooManyScreens = 3,
    kCreate = 4,
};

struct PrivacyPanelState {
    bool privacyScreenCapable = false;
    bool privacyWallpaperSupported = false;
    bool enhancedPrivacySupported = false;
    int32_t reserved = 0;
    bool remoteMuteSupported = false;
    bool remoteMuteOn = false;
    bool disconnectLockSupported = false;
    bool disconnectLockOn = false;
    int32_t privacyScreenState = 0;  // 0 off, 1 on, 2 enhanced
    bool protectionOff = false;      // a supported protection is off
};

// Levels: 0 good, 1 fair, 2 poor.
struct NetworkQuality {
    double latencyMs = 0;
    double loss = 0;  // fraction
    int64_t connectedSeconds = 0;
    int32_t level = 0;
};

// What the statistics panels show of one statistics report: the numbers,
// then the texts of the connection and of the screen's stream.
struct StatisticsDisplay {
    double delayMs = 0;
    double loss = 0;  // fraction
    double frameDelayMs = 0;
    int32_t frameRate = 0;
    double bitRate = 0;
    std::string encryption;
    std::string connectionType;  // "relay", "LAN" or "P2P"
    std::string remoteAddress;
    std::string localAddress;
    std::string resolution;
    std::string encoderKind;
    std::string decoderKind;
    std::string codec;
    std::string extra;
};

struct StatisticsPanelRecord {
    StatisticsDisplay statistics;  // frame rate at least 1
    int32_t level = 0;             // the larger of the delay and loss levels
};

// The delay panel: where the time goes, each part graded.
struct DelayPanelRecord {
    std::string connectionType;
    std::string remoteAddress;
    std::string localAddress;
    double bitRate = 0;
    std::string codec;
    int64_t context = 0;    // the caller's, kept as given
    int32_t frameRate = 0;  // at least 1
    double delayMs = 0;
    int32_t delayLevel = 0;
    double frameDelayMs = 0;
    int32_t frameDelayLevel = 0;
    double lossPercent = 0;
    int32_t lossLevel = 0;
};

}  // namespace video_decisions
