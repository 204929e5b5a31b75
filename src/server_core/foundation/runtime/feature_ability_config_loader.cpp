#include "server_core/foundation/runtime/feature_ability_config_loader.h"

#include <array>

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Session";
constexpr std::array<int32_t, 4> kRetryDelaysSec = {5, 15, 60, 300};
constexpr std::chrono::milliseconds kRefreshInterval{21600000};
constexpr const char* kRoleKeys[2] = {"controlled_ability_map", "controller_ability_map"};

using shared::feature_ability::FeatureAbilityConfig;

FeatureAbilityConfig& config(int32_t role) { return FeatureAbilityConfig::instance(role); }

}  // namespace

void FeatureAbilityConfigLoader::start() {
    if (!refreshTask_.isPending()) lifetime_ = std::make_shared<Lifetime>();
    config(0).loadDefault();
    config(1).loadDefault();
    loadOnlineFeatureAbilityData();
    if (refreshTask_.isPending()) return;
    std::weak_ptr<Lifetime> weak = lifetime_;
    refreshTask_ = runtime_->mainLoop()->postRepeatingTask(
        [this, weak] {
            if (weak.expired()) return;
            if (config(0).needsReload() || config(1).needsReload()) loadOnlineFeatureAbilityData();
        },
        kRefreshInterval, -1);
}

void FeatureAbilityConfigLoader::loadOnlineFeatureAbilityData() {
    ORVO_LOG_INFO(kTag) << "feature_config_load result=started";
    std::weak_ptr<Lifetime> weak = lifetime_;
    utils::thread_runtime::ILoopRunner* loop = runtime_->mainLoop();
    shared::business_api::queryConfigures(
        {kRoleKeys[0], kRoleKeys[1]},
        [this, weak, loop](const shared::business_api::QueryMultiConfigureResponse& reply) {
            if (weak.expired()) return;
            loop->postTask([this, weak, status = reply.http_code, code = reply.code, configs = reply.configures] {
                if (!weak.expired()) apply(status, code, configs);
            });
        });
}

void FeatureAbilityConfigLoader::apply(int32_t status, int32_t code,
                                       const std::map<std::string, std::string>& configs) {
    const int32_t effective = status == 200 ? code : (code != 0 ? code : status);
    bool good = effective == 0;
    for (int32_t role = 0; role < 2; ++role) {
        const auto found = configs.find(kRoleKeys[role]);
        if (found == configs.end() || found->second.empty()) {
            // A role whose map is missing falls back to its embedded default.
            config(role).loadDefault();
            good = false;
        } else if (!config(role).update(found->second)) {
            good = false;
        }
    }
    if (good) {
        ORVO_LOG_INFO(kTag) << "feature_config_load result=success";
        retryCount_ = 0;
        return;
    }
    ORVO_LOG_WARN(kTag) << "feature_config_load result=failed code=" << effective << " update_ok=0";
    scheduleRetryIfNeeded();
}

void FeatureAbilityConfigLoader::scheduleRetryIfNeeded() {
    if (config(0).state() == FeatureAbilityConfig::kStateOnline &&
        config(1).state() == FeatureAbilityConfig::kStateOnline) {
        retryCount_ = 0;
        return;
    }
    if (retryCount_ >= static_cast<int32_t>(kRetryDelaysSec.size())) {
        ORVO_LOG_ERROR(kTag) << "feature_config_load result=failed reason=retry_exhausted attempt=" << retryCount_;
        return;
    }
    const int32_t delay = kRetryDelaysSec[retryCount_++];
    ORVO_LOG_WARN(kTag) << "feature_config_load result=retry attempt=" << retryCount_ << " delay_sec=" << delay;
    std::weak_ptr<Lifetime> weak = lifetime_;
    runtime_->mainLoop()->postDelayedTask(
        [this, weak] {
            if (!weak.expired()) loadOnlineFeatureAbilityData();
        },
        std::chrono::seconds(delay));
}

void FeatureAbilityConfigLoader::stop() {
    lifetime_.reset();
    refreshTask_.cancel();
    retryCount_ = 0;
}

}  // namespace foundation
