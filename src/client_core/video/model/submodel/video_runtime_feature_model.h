#pragma once

// What the session knows about the controlled side at run time (secure
// desktop and lock state, readiness of its client user interface, whether
// it is a Linux machine), whether the update query was sent and whether the
// session is a view-mode one; from these it decides whether the controlled
// device's update may be asked for (the gate state) and whether a prompt
// may be shown. It also fetches the prompt delay from the backend and keeps,
// per device, the version already shown as a reminder.
//
// Threading: the flags belong to the GUI thread. The delay reply calls its
// callback on the business reply thread; it is dropped once the model is
// gone.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "utils/thread_runtime/weak_callback.h"

namespace client_core::config {
class ConfigStore;
}

namespace client_core::video {

inline constexpr int32_t kDefaultUpgradePromptDelayMs = 120000;

// Gate states of the update query.
enum class UpgradePromptState : int32_t {
    kMayQuery = 0,
    kQueried = 1,
    kAwaitingSecureDesktop = 2,
    kLocked = 3,
    kClientUiNotReady = 4,
    kViewMode = 5,
};

// The prompt delay in milliseconds from the "ctrl_update_delay" value text.
int32_t parseUpgradePromptDelay(const std::string& text);

class VideoRuntimeFeatureModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    // `store` gives the per-device reminder; null means the client core's.
    explicit VideoRuntimeFeatureModel(std::string deviceId, config::ConfigStore* store = nullptr);
    ~VideoRuntimeFeatureModel();
    VideoRuntimeFeatureModel(const VideoRuntimeFeatureModel&) = delete;
    VideoRuntimeFeatureModel& operator=(const VideoRuntimeFeatureModel&) = delete;

    void applySecureDesktopState(bool isLocked, bool hasClientUiReady, bool isClientUiReady);
    void applyClientUiReady(bool ready);
    void setViewMode(bool viewMode) { view_mode_ = viewMode; }
    void updatePeerPlatform(int32_t platform);
    void setConfigStore(config::ConfigStore* store) { store_ = store; }

    UpgradePromptState upgradePromptState() const;
    bool isUpgradePromptReady() const;
    bool hasClientUiReadyState() const { return client_ui_ready_known_; }
    void markUpdateQueried() { update_queried_ = true; }

    void queryControlledUpgradePromptDelay(std::function<void(int32_t)> callback);
    // {show, force}.
    std::pair<bool, bool> shouldShowUpgradePrompt(const std::string& type, const std::string& version) const;
    bool isUpgradeReminded(const std::string& version) const;
    void storeUpgradeReminder(const std::string& version);

private:
    config::ConfigStore* configStore() const;

    const std::string device_id_;
    config::ConfigStore* store_;
    bool update_queried_ = false;
    bool secure_desktop_known_ = false;
    bool awaits_secure_desktop_ = true;
    bool locked_ = false;
    bool client_ui_ready_known_ = false;
    bool client_ui_ready_ = false;
    bool view_mode_ = false;
};

}  // namespace client_core::video
