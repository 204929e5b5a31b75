// The presenter's pure choices for the session windows, case by case.

#include <gtest/gtest.h>

#include "client_core/video/presenter/video_presenter.h"
#include "utils/log/log_test_util.h"

namespace {

using namespace video_decisions;
using P = VideoPresenter;

TEST(VideoDecisionsTest, CommonToasts) {
    CommonToastRequest r;
    r.widgetPresent = true;
    r.type = 2;
    r.toastVisible = true;
    r.currentType = 3;
    EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kSuppress) << "a higher toast shows";
    r.currentType = 2;
    EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kShow) << "an equal type replaces it";
    r.type = 0;
    EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kSuppress);
    r.miniMode = true;
    r.pendingHeld = true;
    r.pendingType = 3;
    for (int type : {1, 2}) {
        r.type = type;
        EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kDrop) << type;
    }
    r.type = 3;
    EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kHold);
    r.pendingHeld = false;
    r.type = 1;
    EXPECT_EQ(P::decideCommonToast(r), CommonToastDecision::kHold);
}

TEST(VideoDecisionsTest, DelayReasonWindow) {
    DelayReasonRequest r;
    r.reasonPresent = true;
    r.nowMs = 1'000'000;
    r.lastVirtualDisplayRequestMs = r.nowMs - 9'999;
    EXPECT_EQ(P::checkDelayReasonPreconditions(r), DelayReasonDecision(0, 3));
    r.lastVirtualDisplayRequestMs = r.nowMs - 10'000;
    EXPECT_EQ(P::checkDelayReasonPreconditions(r), DelayReasonDecision(1, 0));
    r.lastVirtualDisplayRequestMs = r.nowMs + 5;
    EXPECT_EQ(P::checkDelayReasonPreconditions(r), DelayReasonDecision(1, 0)) << "a request time after now";
    DelayReasonRequest early = r;
    early.nowMs = 5'000;
    early.lastVirtualDisplayRequestMs = 0;
    EXPECT_EQ(P::checkDelayReasonPreconditions(early), DelayReasonDecision(1, 0)) << "no request yet, the clock early";
    DelayReasonRequest mini = r;
    mini.miniMode = true;
    mini.controllable = false;
    EXPECT_EQ(P::checkDelayReasonPreconditions(mini), DelayReasonDecision(0, 1));

    r.mainWindowFound = r.mainWindowVisible = r.mainWindowActive = true;
    r.nowSeconds = 5000;
    r.lastClosedSeconds = 5000 - 59;
    EXPECT_EQ(P::decideDelayReasonWindow(r), DelayReasonDecision(0, 9));
    r.lastClosedSeconds = 5000 - 60;
    EXPECT_EQ(P::decideDelayReasonWindow(r), DelayReasonDecision(1, 0));
    r.menuOpen = true;
    EXPECT_EQ(P::decideDelayReasonWindow(r), DelayReasonDecision(0, 8));
    r.mainWindowFound = false;
    EXPECT_EQ(P::decideDelayReasonWindow(r), DelayReasonDecision(0, 7));
}

TEST(VideoDecisionsTest, ControllableStateAndOverlays) {
    ControllableRequest linuxPeer{0, true, {true, true, true}, false};
    EXPECT_EQ(P::decideControllableState(linuxPeer).action, 0);
    const ControllableDecision windows = P::decideControllableState({2, false, {false, false, false}, true});
    EXPECT_EQ(windows.action, 1);
    EXPECT_EQ(windows.miniModeFlag, 1);
    EXPECT_EQ(windows.permissions, (ControllablePermissions{true, true, true}));
    const ControllableDecision mac = P::decideControllableState({1, true, {true, false, true}, true});
    EXPECT_EQ(mac.action, 2);
    EXPECT_EQ(mac.miniModeFlag, 0);
    EXPECT_EQ(mac.permissions, (ControllablePermissions{true, false, true}));

    EXPECT_EQ(P::decideOverlayRestore(true, true, true, true, true), 0);
    EXPECT_EQ(P::decideOverlayRestore(true, true, true, false, false), 2);
    EXPECT_EQ(P::decideOverlayRestore(true, true, true, true, false), 3);
    EXPECT_EQ(P::decideOverlayInMiniMode(4, true), OverlayDecision::kSuppress);
    EXPECT_EQ(P::decideOverlayInMiniMode(2, true), OverlayDecision::kShowInMiniMode);
    EXPECT_EQ(P::decideOverlayInMiniMode(4, false), OverlayDecision::kShow);
}

TEST(VideoDecisionsTest, VirtualScreens) {
    VirtualScreenRemovalRequest r{false, true, 1, 1, true, 0};
    EXPECT_EQ(P::decideVirtualScreenRemoval(r), VirtualScreenRemovalDecision(1, 0))
        << "the last tab of the only window";
    r.windowCount = 2;
    EXPECT_EQ(P::decideVirtualScreenRemoval(r).first, 3);
    r.removeWithoutPrompt = false;
    EXPECT_EQ(P::decideVirtualScreenRemoval(r).first, 2);
    r.primaryWindow = false;
    r.windowCount = 1;
    r.flag = 1;
    EXPECT_EQ(P::decideVirtualScreenRemoval(r), VirtualScreenRemovalDecision(2, 1));
    r.flag = -1;
    EXPECT_EQ(P::decideVirtualScreenRemoval(r).second, 1) << "any flag set";
    r.miniMode = true;
    EXPECT_EQ(P::decideVirtualScreenRemoval(r).first, 0);

    using A = AddVirtualScreenDecision;
    EXPECT_EQ(P::decideAddVirtualScreen(true, 4, 2, 5, 3), A::kCreate);
    EXPECT_EQ(P::decideAddVirtualScreen(true, 4, 3, 5, 3), A::kTooManyVirtual);
    EXPECT_EQ(P::decideAddVirtualScreen(true, 5, 1, 5, 3), A::kTooManyScreens);
    EXPECT_EQ(P::decideAddVirtualScreen(false, 0, 0, 5, 3), A::kUnsupported);

    orvo_test::StderrCapture capture;
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(P::isVirtualDisplayAddBlocked(false, false, false));
    size_t lines = 0;
    for (const auto& line : capture.lines()) lines += line.find("reason=capability_unsupported") != std::string::npos;
    EXPECT_EQ(lines, 10u) << "at most ten lines per thread";
    std::vector<bool> saysSuppressed;
    for (const auto& line : capture.lines()) {
        if (line.find("reason=capability_unsupported") == std::string::npos) continue;
        saysSuppressed.push_back(line.find("(further lines suppressed)") != std::string::npos);
    }
    std::vector<bool> onlyTheTenth(10, false);
    onlyTheTenth.back() = true;
    EXPECT_EQ(saysSuppressed, onlyTheTenth) << "the tenth line says that none follow";
    EXPECT_FALSE(P::isVirtualDisplayAddBlocked(true, false, false));
    EXPECT_TRUE(P::isVirtualDisplayAddBlocked(true, true, false));
}

TEST(VideoDecisionsTest, CloseAndMiniMode) {
    EXPECT_EQ(P::decideCloseButton(0, true, true, true, true).decision, CloseDecision::kCloseSecondary);
    EXPECT_TRUE(P::decideCloseButton(0, true, true, true, true).primaryMinimised);
    EXPECT_EQ(P::decideCloseButton(0, false, true, true, false).decision, CloseDecision::kAskEndFromMini);
    EXPECT_EQ(P::decideCloseButton(0, false, true, false, false).decision, CloseDecision::kAskEnd);
    EXPECT_EQ(P::decideCloseButton(4, false, true, false, false).decision, CloseDecision::kNothing);

    MiniModeRequest r{true, false, false, true, false, true};
    EXPECT_EQ(P::decideMiniModeToggle(r), 4);
    r.exclusionWaived = true;
    EXPECT_EQ(P::decideMiniModeToggle(r), 0);
    EXPECT_EQ(P::decideMiniModeAfterExclusionConfirmed(r), 5);
    r.miniMode = true;
    EXPECT_EQ(P::decideMiniModeToggle(r), 2);
    r.minimised = true;
    EXPECT_EQ(P::decideMiniModeToggle(r), 3);
}

TEST(VideoDecisionsTest, PrivacySummaryAndNetworkLevels) {
    PrivacyPanelState all{true, true, true, 0, true, true, true, true, 1, false};
    EXPECT_FALSE(P::normalizePrivacyPanelState(all).protectionOff);
    all.privacyScreenState = 2;
    EXPECT_FALSE(P::normalizePrivacyPanelState(all).protectionOff);
    for (int off = 0; off < 3; ++off) {
        PrivacyPanelState s = all;
        if (off == 0) s.remoteMuteOn = false;
        if (off == 1) s.disconnectLockOn = false;
        if (off == 2) s.privacyScreenState = 0;
        EXPECT_TRUE(P::normalizePrivacyPanelState(s).protectionOff) << off;
    }

    double percent = 0;
    EXPECT_EQ(P::networkQualityLevel(120, 0.0912, 3, &percent).level, 1);
    EXPECT_NEAR(percent, 9.2, 1e-9);
    EXPECT_EQ(P::networkQualityLevel(151, 0, 3).level, 2);
    EXPECT_EQ(P::latencyLevel(100), 1);
    EXPECT_EQ(P::latencyLevel(99.9), 0);
    EXPECT_EQ(P::networkQualityLevel(10, 0.05, 3, &percent).level, 1);
    EXPECT_NEAR(percent, 5.0, 1e-9);

    // The panels: a frame rate below 2 shows as 1; each delay is graded on
    // its own, the statistics panel carries the overall level.
    video_decisions::StatisticsDisplay statistics;
    statistics.delayMs = 40;
    statistics.frameDelayMs = 160;
    statistics.loss = 0.0912;
    statistics.connectionType = "relay";
    statistics.encoderKind = "hardware";
    const auto panel = P::buildStatisticsPanelRecord(statistics, &percent);
    EXPECT_EQ(panel.statistics.frameRate, 1);
    EXPECT_EQ(panel.statistics.encoderKind, "hardware");
    EXPECT_EQ(panel.level, 1);
    EXPECT_NEAR(percent, 9.2, 1e-9);
    statistics.frameRate = 30;
    const auto delay = P::buildDelayPanelRecord(statistics, 77);
    EXPECT_EQ(delay.frameRate, 30);
    EXPECT_EQ(delay.context, 77);
    EXPECT_EQ(delay.connectionType, "relay");
    EXPECT_EQ(delay.delayLevel, 0);
    EXPECT_EQ(delay.frameDelayLevel, 2);
    EXPECT_EQ(delay.lossLevel, 1);
}

// Each condition of each choice, turned on its own against a request that
// would otherwise go the other way.
TEST(VideoDecisionsTest, EachConditionOnItsOwn) {
    using T = CommonToastDecision;
    CommonToastRequest shown;
    shown.widgetPresent = true;
    shown.type = 1;
    EXPECT_EQ(P::decideCommonToast(shown), T::kShow) << "nothing on screen";
    const std::pair<void (*)(CommonToastRequest&), T> toasts[] = {
        {[](CommonToastRequest& r) { r.widgetPresent = false; }, T::kSuppress},
        {[](CommonToastRequest& r) { r.firstOverlayVisible = true; }, T::kSuppress},
        {[](CommonToastRequest& r) { r.secondOverlayVisible = true; }, T::kSuppress},
        {[](CommonToastRequest& r) { r.minimised = true; }, T::kHold},
        {[](CommonToastRequest& r) { r.miniMode = true; }, T::kHold},
        {[](CommonToastRequest& r) { r.toastVisible = true, r.currentType = 2; }, T::kSuppress},
        {[](CommonToastRequest& r) { r.toastVisible = true, r.currentType = 1; }, T::kShow},
        {[](CommonToastRequest& r) { r.minimised = true, r.pendingHeld = true, r.pendingType = 2; }, T::kDrop},
        {[](CommonToastRequest& r) { r.minimised = true, r.pendingHeld = true, r.pendingType = 1; }, T::kHold},
    };
    for (size_t i = 0; i < std::size(toasts); ++i) {
        CommonToastRequest r = shown;
        toasts[i].first(r);
        EXPECT_EQ(P::decideCommonToast(r), toasts[i].second) << "toast row " << i;
    }

    DelayReasonRequest open;
    open.reasonPresent = true;
    open.mainWindowFound = open.mainWindowVisible = open.mainWindowActive = true;
    open.nowMs = 50'000;
    open.nowSeconds = 100;
    EXPECT_EQ(P::decideDelayReasonWindow(open), DelayReasonDecision(1, 0));
    const std::pair<void (*)(DelayReasonRequest&), DelayReasonDecision> reasons[] = {
        {[](DelayReasonRequest& r) { r.miniMode = true; }, {0, 1}},
        {[](DelayReasonRequest& r) { r.controllable = false; }, {0, 2}},
        {[](DelayReasonRequest& r) { r.lastVirtualDisplayRequestMs = r.nowMs - 1; }, {0, 3}},
        {[](DelayReasonRequest& r) { r.lastVirtualDisplayRequestMs = r.nowMs; }, {1, 0}},
        {[](DelayReasonRequest& r) { r.reasonPresent = false; }, {0, 4}},
        {[](DelayReasonRequest& r) { r.userDeclined = true; }, {0, 5}},
        {[](DelayReasonRequest& r) { r.windowShown = true; }, {0, 6}},
        {[](DelayReasonRequest& r) { r.mainWindowFound = false; }, {0, 7}},
        {[](DelayReasonRequest& r) { r.menuOpen = true; }, {0, 8}},
        {[](DelayReasonRequest& r) { r.mainWindowVisible = false; }, {0, 8}},
        {[](DelayReasonRequest& r) { r.mainWindowActive = false; }, {0, 8}},
        {[](DelayReasonRequest& r) { r.mainWindowMinimised = true; }, {0, 8}},
        {[](DelayReasonRequest& r) { r.lastClosedSeconds = 41; }, {0, 9}},
        {[](DelayReasonRequest& r) { r.lastClosedSeconds = 40; }, {1, 0}},
    };
    for (size_t i = 0; i < std::size(reasons); ++i) {
        DelayReasonRequest r = open;
        reasons[i].first(r);
        EXPECT_EQ(P::decideDelayReasonWindow(r), reasons[i].second) << "delay row " << i;
    }

    EXPECT_EQ(P::decideControllableState({3, true, {true, true, true}, false}).action, 0) << "another platform";
    const ControllableDecision macMini = P::decideControllableState({1, false, {false, true, false}, true});
    EXPECT_EQ(macMini.action, 1);
    EXPECT_EQ(macMini.miniModeFlag, 1);
    EXPECT_EQ(macMini.permissions, (ControllablePermissions{false, true, false}));
    EXPECT_EQ(P::decideControllableState({1, false, {}, false}).miniModeFlag, 0);
    EXPECT_EQ(P::decideControllableState({2, true, {}, true}).miniModeFlag, 0);

    EXPECT_EQ(P::decideOverlayRestore(true, false, true, true, false), 1);
    EXPECT_EQ(P::decideOverlayRestore(false, true, true, true, false), 2);
    EXPECT_EQ(P::decideOverlayRestore(true, true, false, true, false), 2);
    EXPECT_EQ(P::decideOverlayRestore(false, false, true, true, false), 0);

    EXPECT_EQ(P::decideVirtualScreenRemoval({false, true, 2, 1, false, 7}), VirtualScreenRemovalDecision(2, 1))
        << "another tab is open";
    EXPECT_EQ(P::decideVirtualScreenRemoval({true, true, 1, 1, true, 0}), VirtualScreenRemovalDecision(0, 0));

    EXPECT_EQ(P::decideCloseButton(0, true, false, false, false).decision, CloseDecision::kNothing) << "no presenter";
    EXPECT_FALSE(P::decideCloseButton(0, true, true, false, false).primaryMinimised);
    EXPECT_FALSE(P::decideCloseButton(0, false, true, false, true).primaryMinimised) << "only for a secondary window";
    EXPECT_EQ(P::decideCloseButton(4, true, true, false, false).decision, CloseDecision::kNothing);

    MiniModeRequest mini{true, false, false, false, false, true};
    EXPECT_EQ(P::decideMiniModeToggle(mini), 1) << "nothing else open";
    for (int missing = 0; missing < 2; ++missing) {
        MiniModeRequest r = mini;
        (missing ? r.contentWindowPresent : r.presenterPresent) = false;
        EXPECT_EQ(P::decideMiniModeToggle(r), 0) << missing;
        EXPECT_EQ(P::decideMiniModeAfterExclusionConfirmed(r), 0) << missing;
    }
    mini.miniMode = true;
    EXPECT_EQ(P::decideMiniModeAfterExclusionConfirmed(mini), 0) << "already small";
    EXPECT_TRUE(P::isVirtualDisplayAddBlocked(true, false, true));

    PrivacyPanelState none;
    none.remoteMuteOn = false;
    none.disconnectLockOn = false;
    none.privacyScreenState = 0;
    EXPECT_FALSE(P::normalizePrivacyPanelState(none).protectionOff) << "nothing supported is off";
}

TEST(VideoDecisionsTest, NetworkLevelsAtTheirBoundsAndPanelFields) {
    const std::pair<double, int32_t> latency[] = {{99.9, 0}, {100, 1}, {150, 1}, {150.1, 2}};
    for (const auto& [ms, level] : latency) EXPECT_EQ(P::latencyLevel(ms), level) << ms;
    const std::pair<double, int32_t> loss[] = {{4.9, 0}, {5, 1}, {9.9, 1}, {10, 2}};
    for (const auto& [percent, level] : loss) EXPECT_EQ(P::lossLevel(percent), level) << percent;
    EXPECT_NEAR(P::lossPercent(0.0001), 0.1, 1e-9) << "rounded up";
    EXPECT_NEAR(P::lossPercent(0.1 + 0.2 - 0.25), 5.0, 1e-9) << "a sum's rounding error stays 5 %";
    EXPECT_EQ(P::networkQualityLevel(10, 0.1, 7).level, 2) << "the loss decides";
    EXPECT_EQ(P::networkQualityLevel(200, 0, 7).level, 2) << "the delay decides";
    EXPECT_EQ(P::networkQualityLevel(200, 0, 7).connectedSeconds, 7);

    video_decisions::StatisticsDisplay statistics;
    statistics.delayMs = 120;
    statistics.frameDelayMs = 30;
    statistics.loss = 0.12;
    statistics.frameRate = 2;
    statistics.bitRate = 4.5;
    statistics.remoteAddress = "10.0.0.2";
    statistics.localAddress = "10.0.0.1";
    statistics.codec = "h265";
    double percent = 0;
    const auto delay = P::buildDelayPanelRecord(statistics, 0, &percent);
    EXPECT_EQ(delay.remoteAddress, "10.0.0.2");
    EXPECT_EQ(delay.localAddress, "10.0.0.1");
    EXPECT_EQ(delay.codec, "h265");
    EXPECT_EQ(delay.bitRate, 4.5);
    EXPECT_EQ(delay.frameRate, 2);
    EXPECT_EQ(delay.delayMs, 120);
    EXPECT_EQ(delay.delayLevel, 1);
    EXPECT_EQ(delay.frameDelayMs, 30);
    EXPECT_EQ(delay.frameDelayLevel, 0);
    EXPECT_NEAR(delay.lossPercent, 12, 1e-9);
    EXPECT_EQ(delay.lossLevel, 2);
    EXPECT_NEAR(percent, 12, 1e-9);
    const auto panel = P::buildStatisticsPanelRecord(statistics, nullptr);
    EXPECT_EQ(panel.statistics.frameRate, 2);
    EXPECT_EQ(panel.level, 2);
}

}  // namespace
