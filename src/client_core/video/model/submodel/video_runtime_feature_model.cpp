#include "client_core/video/model/submodel/video_runtime_feature_model.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";
constexpr int32_t kLinuxPlatform = 8;
// The largest delay in seconds whose milliseconds fit 32 bits.
constexpr int64_t kMaxDelaySeconds = std::numeric_limits<int32_t>::max() / 1000;

void warnDelayDefault() {
    ORVO_LOG_WARN(kTag) << "parse ctrl_update_delay configure failed, use default delayMs:"
                        << kDefaultUpgradePromptDelayMs;
}

}  // namespace

int32_t parseUpgradePromptDelay(const std::string& text) {
    if (text.empty()) return kDefaultUpgradePromptDelayMs;
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text, object, error)) {
        warnDelayDefault();
        return kDefaultUpgradePromptDelayMs;
    }
    const nlohmann::json* member = utils::json::findMember(object, "delay_sec");
    if (!member) return kDefaultUpgradePromptDelayMs;
    int64_t seconds = 0;
    if (!utils::json::readInt64(*member, seconds, error, utils::json::ReadMode::Strict) ||
        seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
        warnDelayDefault();
        return kDefaultUpgradePromptDelayMs;
    }
    if (seconds < 0) return kDefaultUpgradePromptDelayMs;
    // Longer than 24 days cannot be said in 32-bit milliseconds: clamped.
    return static_cast<int32_t>(std::min(seconds, kMaxDelaySeconds) * 1000);
}

VideoRuntimeFeatureModel::VideoRuntimeFeatureModel(std::string deviceId, config::ConfigStore* store)
    : device_id_(std::move(deviceId)), store_(store) {}

VideoRuntimeFeatureModel::~VideoRuntimeFeatureModel() { invalidateWeakCallbacks(); }

config::ConfigStore* VideoRuntimeFeatureModel::configStore() const {
    if (store_) return store_;
    ClientCore* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

void VideoRuntimeFeatureModel::applySecureDesktopState(bool isLocked, bool hasClientUiReady, bool isClientUiReady) {
    secure_desktop_known_ = true;
    locked_ = isLocked;
    client_ui_ready_known_ = hasClientUiReady;
    client_ui_ready_ = hasClientUiReady && isClientUiReady;
}

void VideoRuntimeFeatureModel::applyClientUiReady(bool ready) {
    client_ui_ready_known_ = true;
    client_ui_ready_ = ready;
}

void VideoRuntimeFeatureModel::updatePeerPlatform(int32_t platform) {
    awaits_secure_desktop_ = platform != kLinuxPlatform;
}

UpgradePromptState VideoRuntimeFeatureModel::upgradePromptState() const {
    if (update_queried_) return UpgradePromptState::kQueried;
    if (view_mode_) return UpgradePromptState::kViewMode;
    if (awaits_secure_desktop_ && !secure_desktop_known_) return UpgradePromptState::kAwaitingSecureDesktop;
    if (awaits_secure_desktop_ && locked_) return UpgradePromptState::kLocked;
    if (client_ui_ready_known_ && !client_ui_ready_) return UpgradePromptState::kClientUiNotReady;
    return UpgradePromptState::kMayQuery;
}

bool VideoRuntimeFeatureModel::isUpgradePromptReady() const {
    if (view_mode_) return false;
    if (awaits_secure_desktop_ && (!secure_desktop_known_ || locked_)) return false;
    return !(client_ui_ready_known_ && !client_ui_ready_);
}

void VideoRuntimeFeatureModel::queryControlledUpgradePromptDelay(std::function<void(int32_t)> callback) {
    shared::business_api::queryConfigure(
        "ctrl_update_delay",
        weakCallback([callback = std::move(callback)](const shared::business_api::QueryConfigureResponse& reply) {
            if (reply.code != 0) {
                ORVO_LOG_ERROR(kTag) << "controlled_upgrade_delay_query result=failed code=" << reply.code;
            } else {
                ORVO_LOG_INFO(kTag) << "controlled_upgrade_delay_query result=success payload_bytes="
                                    << reply.data.size();
            }
            const int32_t delayMs = parseUpgradePromptDelay(reply.code == 0 ? reply.data : std::string());
            ORVO_LOG_INFO(kTag) << "ctrl_update_delay configure result, delayMs:" << delayMs;
            if (callback) callback(delayMs);
        }));
}

std::pair<bool, bool> VideoRuntimeFeatureModel::shouldShowUpgradePrompt(const std::string& type,
                                                                        const std::string& version) const {
    if (view_mode_) return {false, false};
    if (type == "UpdateForce") return {true, true};
    if (type == "UpdateRemind") return {!isUpgradeReminded(version), false};
    return {false, false};
}

bool VideoRuntimeFeatureModel::isUpgradeReminded(const std::string& version) const {
    if (version.empty()) {
        ORVO_LOG_INFO(kTag) << "updateVersion is empty";
        return false;
    }
    config::ConfigStore* store = configStore();
    return store && store->userDevicePreferences().controlledRemindUpdateVersion(device_id_) == version;
}

void VideoRuntimeFeatureModel::storeUpgradeReminder(const std::string& version) {
    if (version.empty()) return;
    ORVO_LOG_INFO(kTag) << "controlled_upgrade_reminder_store result=updated";
    if (config::ConfigStore* store = configStore()) {
        store->userDevicePreferences().setControlledRemindUpdateVersion(device_id_, version);
    }
}

}  // namespace client_core::video
