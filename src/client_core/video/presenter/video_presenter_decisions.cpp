// The presenter's pure choices for the session windows.

#include <algorithm>
#include <cmath>

#include "client_core/video/presenter/video_presenter.h"
#include "utils/log/log_line.h"

using namespace video_decisions;

namespace {

constexpr const char* kTag = "Client.Video";
constexpr int64_t kVirtualDisplayQuietMs = 10000;
constexpr int64_t kDelayReasonReopenSeconds = 60;
constexpr int kBlockedLogLimit = 10;

}  // namespace

CommonToastDecision VideoPresenter::decideCommonToast(const CommonToastRequest& r) {
    if (!r.widgetPresent || r.type == 0) return CommonToastDecision::kSuppress;
    if (r.firstOverlayVisible || r.secondOverlayVisible) return CommonToastDecision::kSuppress;
    if (r.miniMode || r.minimised) {
        return r.pendingHeld && r.type < r.pendingType ? CommonToastDecision::kDrop : CommonToastDecision::kHold;
    }
    return !r.toastVisible || r.currentType <= r.type ? CommonToastDecision::kShow : CommonToastDecision::kSuppress;
}

DelayReasonDecision VideoPresenter::checkDelayReasonPreconditions(const DelayReasonRequest& r) {
    if (r.miniMode) return {0, 1};
    if (!r.controllable) return {0, 2};
    const int64_t since = r.nowMs - r.lastVirtualDisplayRequestMs;
    if (r.lastVirtualDisplayRequestMs != 0 && r.lastVirtualDisplayRequestMs < r.nowMs &&
        since < kVirtualDisplayQuietMs) {
        return {0, 3};
    }
    if (!r.reasonPresent) return {0, 4};
    if (r.userDeclined) return {0, 5};
    if (r.windowShown) return {0, 6};
    return {1, 0};
}

DelayReasonDecision VideoPresenter::decideDelayReasonWindow(const DelayReasonRequest& r) {
    const DelayReasonDecision first = checkDelayReasonPreconditions(r);
    if (first.first == 0) return first;
    if (!r.mainWindowFound) return {0, 7};
    if (r.menuOpen || !r.mainWindowVisible || !r.mainWindowActive || r.mainWindowMinimised) return {0, 8};
    return r.nowSeconds - r.lastClosedSeconds >= kDelayReasonReopenSeconds ? DelayReasonDecision{1, 0}
                                                                           : DelayReasonDecision{0, 9};
}

ControllableDecision VideoPresenter::decideControllableState(const ControllableRequest& r) {
    if (r.platformClass != 1 && r.platformClass != 2) return {};
    ControllableDecision decision;
    decision.action = r.controllable ? 2 : 1;
    decision.miniModeFlag = !r.controllable && r.miniMode ? 1 : 0;
    decision.permissions = r.platformClass == 2 ? ControllablePermissions{true, true, true} : r.permissions;
    return decision;
}

OverlayRestoreDecision VideoPresenter::decideOverlayRestore(bool networkToRestore, bool ballToRestore,
                                                            bool networkSwitchedOn, bool controllable, bool miniMode) {
    if (miniMode) return 0;
    return (networkToRestore && networkSwitchedOn && controllable ? 1 : 0) + (ballToRestore ? 2 : 0);
}

VirtualScreenRemovalDecision VideoPresenter::decideVirtualScreenRemoval(const VirtualScreenRemovalRequest& r) {
    const int32_t flag = r.flag != 0 ? 1 : 0;
    if (r.miniMode) return {0, flag};
    if (r.primaryWindow && r.tabCount == 1 && r.windowCount < 2) return {1, flag};
    return {r.removeWithoutPrompt ? 3 : 2, flag};
}

CloseDecisionResult VideoPresenter::decideCloseButton(int32_t requestKind, bool secondaryWindow, bool presenterPresent,
                                                      bool miniMode, bool primaryMinimised) {
    if (!presenterPresent || requestKind == 4) return {};
    if (secondaryWindow) return {CloseDecision::kCloseSecondary, primaryMinimised};
    return {miniMode ? CloseDecision::kAskEndFromMini : CloseDecision::kAskEnd, false};
}

int32_t VideoPresenter::decideMiniModeToggle(const MiniModeRequest& r) {
    if (!r.presenterPresent || !r.contentWindowPresent) return 0;
    if (r.miniMode) return r.minimised ? 3 : 2;
    if (r.otherSessionsOpen) return r.exclusionWaived ? 0 : 4;
    return 1;
}

int32_t VideoPresenter::decideMiniModeAfterExclusionConfirmed(const MiniModeRequest& r) {
    return r.presenterPresent && r.contentWindowPresent && !r.miniMode ? 5 : 0;
}

OverlayDecision VideoPresenter::decideOverlayInMiniMode(int32_t overlayKind, bool miniMode) {
    if (!miniMode) return OverlayDecision::kShow;
    return overlayKind == 2 ? OverlayDecision::kShowInMiniMode : OverlayDecision::kSuppress;
}

bool VideoPresenter::isVirtualDisplayAddBlocked(bool hasScreenVirtual, bool sessionKindIs2, bool sessionKindIs4) {
    if (!hasScreenVirtual) {
        thread_local int logged = 0;
        if (logged < kBlockedLogLimit) {
            ++logged;
            ORVO_LOG_INFO(kTag)
                << "virtual_display_add result=blocked reason=capability_unsupported feature=screen_virtual"
                << (logged == kBlockedLogLimit ? " (further lines suppressed)" : "");
        }
        return true;
    }
    return sessionKindIs2 || sessionKindIs4;
}

AddVirtualScreenDecision VideoPresenter::decideAddVirtualScreen(bool supported, int32_t screens, int32_t virtualScreens,
                                                                int32_t screenLimit, int32_t virtualLimit) {
    if (!supported) return AddVirtualScreenDecision::kUnsupported;
    if (virtualScreens >= virtualLimit) return AddVirtualScreenDecision::kTooManyVirtual;
    return screens < screenLimit ? AddVirtualScreenDecision::kCreate : AddVirtualScreenDecision::kTooManyScreens;
}

PrivacyPanelState VideoPresenter::normalizePrivacyPanelState(PrivacyPanelState state) {
    state.protectionOff = (state.disconnectLockSupported && !state.disconnectLockOn) ||
                          (state.privacyScreenCapable && state.privacyScreenState == 0) ||
                          (state.remoteMuteSupported && !state.remoteMuteOn);
    return state;
}

int32_t VideoPresenter::latencyLevel(double latencyMs) {
    if (latencyMs < 100) return 0;
    return latencyMs > 150 ? 2 : 1;
}

int32_t VideoPresenter::lossLevel(double percent) {
    if (percent < 5) return 0;
    return percent < 10 ? 1 : 2;
}

double VideoPresenter::lossPercent(double loss) {
    // Rounded up to 0.1 %; the small tolerance keeps 0.05 from becoming 5.1.
    return std::ceil(loss * 1000 - 1e-9) / 1000 * 100;
}

StatisticsPanelRecord VideoPresenter::buildStatisticsPanelRecord(const StatisticsDisplay& statistics,
                                                                 double* percentOut) {
    StatisticsPanelRecord record{statistics, 0};
    record.statistics.frameRate = std::max(statistics.frameRate, 1);
    record.level = networkQualityLevel(statistics.delayMs, statistics.loss, 0, percentOut).level;
    return record;
}

DelayPanelRecord VideoPresenter::buildDelayPanelRecord(const StatisticsDisplay& statistics, int64_t context,
                                                       double* percentOut) {
    DelayPanelRecord record;
    record.connectionType = statistics.connectionType;
    record.remoteAddress = statistics.remoteAddress;
    record.localAddress = statistics.localAddress;
    record.bitRate = statistics.bitRate;
    record.codec = statistics.codec;
    record.context = context;
    record.frameRate = std::max(statistics.frameRate, 1);
    record.delayMs = statistics.delayMs;
    record.delayLevel = latencyLevel(statistics.delayMs);
    record.frameDelayMs = statistics.frameDelayMs;
    record.frameDelayLevel = latencyLevel(statistics.frameDelayMs);
    record.lossPercent = lossPercent(statistics.loss);
    record.lossLevel = lossLevel(record.lossPercent);
    if (percentOut) *percentOut = record.lossPercent;
    return record;
}

NetworkQuality VideoPresenter::networkQualityLevel(double latencyMs, double loss, int64_t seconds, double* percentOut) {
    const double percent = lossPercent(loss);
    if (percentOut) *percentOut = percent;
    return {latencyMs, loss, seconds, std::max(latencyLevel(latencyMs), lossLevel(percent))};
}
