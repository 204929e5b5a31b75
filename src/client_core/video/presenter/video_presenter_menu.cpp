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

bool VideoPresenter::muteControlledSound(bool mute) { return model_ && model_->muteControlledSound(mute) >= 1; }

bool VideoPresenter::restoreSoundAfterConnect(bool restore) {
    return model_ && model_->restoreSoundAfterConnect(restore) == 1;
}

bool VideoPresenter::supportsEnhancedPrivateScreen() const {
    if (!model_) return true;
    return shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(
        model_->peerPlatform(), model_->controlledVersion(), "screen_privacy_enhanced");
}
