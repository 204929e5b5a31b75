#include "client_core/video/presenter/video_presenter.h"

#include "client_core/video/model/video_model.h"
#include "client_core/video/model/video_screen_state.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_line.h"

namespace {

constexpr char kTag[] = "Client.Control";

}  // namespace

bool VideoPresenter::isPeerFeatureSupported(int32_t role, const std::string& feature) const {
    if (!model_) return false;
    return shared::feature_ability::FeatureAbilityConfig::instance(role).isFeatureSupported(
        model_->peerPlatform(), model_->controlledVersion(), feature);
}

bool VideoPresenter::queryControlledUpgrade(int32_t platform, const std::string& version) {
    return model_ && model_->queryControlledUpdateInfo(platform, version);
}

std::pair<bool, bool> VideoPresenter::controlledUpgradePromptDecision(const std::string& type,
                                                                      const std::string& version) const {
    return model_ ? model_->shouldShowUpgradePrompt(type, version) : std::pair<bool, bool>{false, false};
}

int32_t VideoPresenter::frameRateCount() const { return screen_ ? screen_->frameRateCount() : 0; }

int32_t VideoPresenter::customBitrate() const { return screen_ ? screen_->customBitrate() : 0; }

void VideoPresenter::setScreenTrueColor(bool enabled) {
    if (screen_) screen_->setTrueColor(enabled);
}

void VideoPresenter::keepOnlyWindow(interfaces::IVideoWindow* window) {
    // A copy: a window that stops may detach itself.
    const std::vector<interfaces::IVideoWindow*> windows = windows_;
    for (interfaces::IVideoWindow* other : windows) {
        if (other == window || !isAttached(other)) continue;
        ORVO_LOG_INFO(kTag) << "keep_only_window result=stopped window_id=" << other->windowId();
        other->stopAllVideo();
    }
}

void VideoPresenter::notifyDpiScaleSettingUnavailable(int32_t screen, int32_t reason) {
    // A copy: a window may detach itself while it shows its box.
    const std::vector<interfaces::IVideoWindow*> windows = windows_;
    for (interfaces::IVideoWindow* window : windows) {
        if (!window || !isAttached(window)) continue;
        if (reason == 1) {
            window->offerControlledUpdateChecked(screen, false, false);
        } else {
            window->showCapabilityUnsupported(2);
        }
    }
}
