// The session model's stream negotiation forwarders and the controlled
// device's update query and prompt gate.

#include "client_core/main/client_core.h"
#include "client_core/util/control_define.h"
#include "client_core/video/model/video_model.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_line.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";

}  // namespace

// Stream negotiation.

void VideoModel::displayCapabilityFlags(bool& localWithoutHdr, bool& remoteWithoutHdr) const {
    localWithoutHdr = false;
    remoteWithoutHdr = false;
    if (negotiation_model_) negotiation_model_->displayCapabilityFlags(localWithoutHdr, remoteWithoutHdr);
}

void VideoModel::parseStreamCapability(const std::string& json) {
    if (negotiation_model_) negotiation_model_->parseStreamCapability(json);
}

std::optional<int32_t> VideoModel::internationalBitrateLimit() const {
    if (!negotiation_model_) return std::nullopt;
    const BitrateLimit limit = negotiation_model_->internationalBitrateLimit();
    return limit.valid ? std::optional<int32_t>(limit.mbps) : std::nullopt;
}

shared::streaming::StreamCandidate VideoModel::queryStreamCapability(int32_t chroma, bool hdr, int32_t quality) const {
    return negotiation_model_ ? negotiation_model_->selectStream(chroma, hdr, quality)
                              : shared::streaming::notFoundCandidate();
}

shared::streaming::StreamCandidate VideoModel::negotiateColorCapability(int32_t chroma, bool hdr,
                                                                        int32_t quality) const {
    return negotiation_model_ ? negotiation_model_->negotiateColorCapability(chroma, hdr, quality)
                              : shared::streaming::notFoundCandidate();
}

std::pair<bool, bool> VideoModel::hdrCapabilitySides() const {
    return negotiation_model_ ? negotiation_model_->hdrCapabilitySides() : std::pair<bool, bool>{false, false};
}

void VideoModel::onInternationalConnectChanged(const bool& international) {
    if (negotiation_model_) negotiation_model_->setInternationalConnect(international);
}

// Controlled-device update.

bool VideoModel::queryControlledUpdateInfo(int32_t platform, const std::string& controlledVersion) {
    if (controlledVersion.empty()) {
        ORVO_LOG_WARN(kTag) << "controlled_update_query result=skipped reason=empty_version";
        return false;
    }
    auto& abilities = shared::feature_ability::FeatureAbilityConfig::instance(0);
    if (!abilities.isFeatureSupported(platform, controlledVersion, "controlled_update")) {
        ORVO_LOG_INFO(kTag) << "controlled_update_query result=skipped reason=upgrade_unsupported platform="
                            << util::platformLogName(platform);
        return false;
    }
    shared::business_api::GetControlledUpdateInfoRequest request;
    request.device_id = device_id_;
    request.platform = std::to_string(platform);
    request.version_name = controlledVersion;
    ORVO_LOG_INFO(kTag) << "controlled_update_query result=requested platform=" << util::platformLogName(platform);
    shared::business_api::getControlledUpdateInfo(
        request, weakCallback([this](const shared::business_api::GetControlledUpdateInfoResponse& reply) {
            auto task = weakCallback([this, reply] {
                handleControlledUpdateReply(reply.http_code, reply.code, reply.update_type, reply.version_name);
            });
            if (ClientCore* core = ClientCore::instance()) {
                core->postMainThreadTask(std::move(task));
            } else {
                task();
            }
        }));
    return true;
}

void VideoModel::handleControlledUpdateReply(int32_t httpCode, int32_t businessCode, const std::string& type,
                                             const std::string& version) {
    ControlledVersionResult result;
    if (httpCode < 200 || httpCode > 299) {
        result.code = -1;
    } else if (businessCode == 0 && !version.empty()) {
        result = {1, type, version};
    } else {
        result.code = -2;
    }
    if (result.code == 1) {
        ORVO_LOG_INFO(kTag) << "controlled_update_query result=success update_type=" << type;
    } else {
        ORVO_LOG_ERROR(kTag) << "controlled_update_query result=failed code=" << result.code
                             << " http_code=" << httpCode << " business_code=" << businessCode;
    }
    controlled_version_result_signal_.emit(this, result);
}

UpgradePromptState VideoModel::upgradePromptState() {
    if (!runtime_feature_model_) return UpgradePromptState::kAwaitingSecureDesktop;
    if (peer_->available()) runtime_feature_model_->updatePeerPlatform(peer_->platform());
    return runtime_feature_model_->upgradePromptState();
}

bool VideoModel::isUpgradePromptReady() const {
    return runtime_feature_model_ && runtime_feature_model_->isUpgradePromptReady();
}

bool VideoModel::hasClientUiReadyState() const {
    return runtime_feature_model_ && runtime_feature_model_->hasClientUiReadyState();
}

void VideoModel::markControlledUpdateQueried() {
    if (runtime_feature_model_) runtime_feature_model_->markUpdateQueried();
}

void VideoModel::queryControlledUpgradePromptDelay(std::function<void(int32_t)> callback) {
    if (runtime_feature_model_) runtime_feature_model_->queryControlledUpgradePromptDelay(std::move(callback));
}

std::pair<bool, bool> VideoModel::shouldShowUpgradePrompt(const std::string& type, const std::string& version) const {
    return runtime_feature_model_ ? runtime_feature_model_->shouldShowUpgradePrompt(type, version)
                                  : std::pair<bool, bool>{false, false};
}

void VideoModel::storeUpgradeReminder(const std::string& version) {
    if (runtime_feature_model_) runtime_feature_model_->storeUpgradeReminder(version);
}

bool VideoModel::applySessionRequestFlags(const VideoSessionRequest& request) {
    view_mode_requested_ = request.viewMode;
    if (runtime_feature_model_) runtime_feature_model_->setViewMode(request.viewMode);
    return request.remoteAssist == remote_assist_;
}

void VideoModel::onSecureDesktopState(const ConnectionSecureDesktopState& state) {
    if (runtime_feature_model_) {
        runtime_feature_model_->applySecureDesktopState(state.is_locked, state.has_client_ui_ready,
                                                        state.is_client_ui_ready);
    }
    secure_desktop_state_signal_.emit(this, state);
}

void VideoModel::onClientUiReadyState(const bool& ready) {
    if (runtime_feature_model_) runtime_feature_model_->applyClientUiReady(ready);
    client_ui_ready_signal_.emit(this);
}

}  // namespace client_core::video
