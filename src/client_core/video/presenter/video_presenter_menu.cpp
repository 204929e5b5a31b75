#include "client_core/video/presenter/video_presenter.h"

#include "shared/business/feature/feature_ability_config.h"

int32_t VideoPresenter::peerPlatform() const { return model_ ? model_->peerPlatform() : 0; }

bool VideoPresenter::isRemoteAssistSession() const { return model_ && model_->isRemoteAssist(); }

bool VideoPresenter::isCaptureSettingSupported(int32_t level) const {
    return model_ && model_->isCaptureSettingSupported(level);
}

bool VideoPresenter::isSuperScreenSource(int32_t screen) const { return screen_ && screen_->isSuperScreen(screen); }

bool VideoPresenter::isVirtualScreenSource(int32_t screen) const { return screen_ && screen_->isVirtualScreen(screen); }

bool VideoPresenter::isBuiltInDisplay(int32_t screen) const { return !screen_ || screen_->isBuiltinScreen(screen); }

shared::streaming::ScreenSource::Rect VideoPresenter::originalDisplayMode(int32_t screen) const {
    return screen_ ? screen_->initialResolution(screen) : shared::streaming::ScreenSource::Rect{};
}

int32_t VideoPresenter::qualityLevel(int32_t* autoLevel) const {
    int32_t automatic = 0;
    const int32_t level = screen_ ? screen_->currentVideoQuality(&automatic) : 4;
    if (autoLevel) *autoLevel = automatic;
    return level;
}

int32_t VideoPresenter::frameRate() const { return screen_ ? screen_->frameRate() : 60; }

bool VideoPresenter::isTrueColorOn() const { return screen_ && screen_->trueColorEnabled(); }

bool VideoPresenter::isHdrOn() const { return screen_ && screen_->hdrEnabled(); }

// The model answers -1 when the peer cannot mute, 0 when nothing was sent,
// 1 when the action and its duration went out and 2 when only the action
// did. What went out is kept in the session's setting metric, which the
// menu and the privacy panel show, until the peer reports its own.

bool VideoPresenter::muteControlledSound(bool mute) {
    if (!model_) return false;
    const int result = model_->muteControlledSound(mute);
    if (result == -1) showVersionOutdatedNoticeOnWindows();
    if (result != 1 && result != 2) return false;
    SystemMetricsData metrics = model_->systemMetrics();
    metrics.keepMute = mute ? 2 : 1;
    if (result == 1) metrics.mutePermanent = mute ? 1 : 2;
    model_->onSystemMetrics(metrics);
    return result == 1;
}

bool VideoPresenter::restoreSoundAfterConnect(bool restore) {
    if (!model_) return false;
    const int result = model_->restoreSoundAfterConnect(restore);
    if (result == -1) showVersionOutdatedNoticeOnWindows();
    if (result != 1) return false;
    SystemMetricsData metrics = model_->systemMetrics();
    metrics.mutePermanent = restore ? 1 : 2;
    model_->onSystemMetrics(metrics);
    return true;
}

void VideoPresenter::showVersionOutdatedNoticeOnWindows() {
    for (auto* window : windows_) {
        if (window) window->showVersionOutdatedNotice();
    }
}

bool VideoPresenter::supportsEnhancedPrivateScreen() const {
    if (!model_) return true;
    return shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(
        model_->peerPlatform(), model_->controlledVersion(), "screen_privacy_enhanced");
}
