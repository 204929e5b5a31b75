// The home frame model's fetch of the peers' feature ability maps: both
// roles are queried together, and each role takes the backend's text, or its
// built-in default when the reply has none.

#include "client_core/homepage/homeframe/model/home_frame_model.h"

#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"

namespace client_core::homeframe {
namespace {

using shared::feature_ability::FeatureAbilityConfig;

constexpr const char* kTag = "Client.Home";
constexpr const char* kControlledName = "controlled_ability_map";
constexpr const char* kControllerName = "controller_ability_map";

std::string textOf(const std::map<std::string, std::string>& configures, const char* name) {
    const auto it = configures.find(name);
    return it == configures.end() ? std::string() : it->second;
}

}  // namespace

HomeFrameModel::Dependencies makeDefaultDependencies() {
    HomeFrameModel::Dependencies dependencies;
    dependencies.queryConfigures = [](const std::vector<std::string>& names,
                                      HomeFrameModel::Dependencies::ConfigReply reply) {
        shared::business_api::queryConfigures(names, [reply](const shared::business_api::QueryMultiConfigureResponse& r) {
            reply(r.http_code, r.code, r.configures);
        });
    };
    dependencies.postMainThreadTask = [](std::function<void()> task) {
        if (auto* core = ClientCore::instance()) core->postMainThreadTask(std::move(task));
    };
    dependencies.abilityConfig = [](int32_t role) -> FeatureAbilityConfig& { return FeatureAbilityConfig::instance(role); };
    return dependencies;
}

void HomeFrameModel::onHomeViewReady() { requestFeatureAbilityConfig("home_view_ready"); }

void HomeFrameModel::reloadFeatureAbilityConfig() {
    if (!dependencies_.abilityConfig) return;
    const bool controlledNeeded = dependencies_.abilityConfig(FeatureAbilityConfig::kRoleControlled).needsReload();
    const bool controllerNeeded = dependencies_.abilityConfig(FeatureAbilityConfig::kRoleController).needsReload();
    if (!controlledNeeded && !controllerNeeded) return;
    ORVO_LOG_INFO(kTag) << "feature_ability_config_reload result=requested trigger=video_session_create controlled_needed="
                        << (controlledNeeded ? 1 : 0) << " controller_needed=" << (controllerNeeded ? 1 : 0);
    requestFeatureAbilityConfig("video_session_create");
}

void HomeFrameModel::requestFeatureAbilityConfig(const char* trigger) {
    ORVO_LOG_INFO(kTag) << "feature_ability_config_query result=requested trigger=" << trigger;
    if (!dependencies_.queryConfigures || !dependencies_.postMainThreadTask) {
        ORVO_LOG_WARN(kTag) << "feature_ability_config_query result=skipped reason=no_backend trigger=" << trigger;
        return;
    }
    auto post = dependencies_.postMainThreadTask;
    dependencies_.queryConfigures(
        {kControlledName, kControllerName},
        weakCallback([this, post, trigger = std::string(trigger)](int32_t httpStatus, int32_t code,
                                                                   const std::map<std::string, std::string>& configures) {
            post(weakCallback([this, trigger, httpStatus, code, controlled = textOf(configures, kControlledName),
                               controller = textOf(configures, kControllerName)] {
                applyFeatureAbilityConfigs(trigger, httpStatus, code, controlled, controller);
            }));
        }));
}

void HomeFrameModel::applyFeatureAbilityConfigs(const std::string& trigger, int32_t httpStatus, int32_t code,
                                                const std::string& controlled, const std::string& controller) {
    if (!dependencies_.abilityConfig) return;
    ORVO_LOG_INFO(kTag) << "feature_ability_config_query result=received trigger=" << trigger
                        << " http_code=" << httpStatus << " code=" << code
                        << " controlled_present=" << (controlled.empty() ? 0 : 1)
                        << " controller_present=" << (controller.empty() ? 0 : 1);
    applyFeatureAbilityConfig(FeatureAbilityConfig::kRoleControlled, controlled, "controlled", trigger);
    applyFeatureAbilityConfig(FeatureAbilityConfig::kRoleController, controller, "controller", trigger);
}

void HomeFrameModel::applyFeatureAbilityConfig(int32_t role, const std::string& text, const char* roleName,
                                               const std::string& trigger) {
    FeatureAbilityConfig& config = dependencies_.abilityConfig(role);
    if (!text.empty()) {
        if (config.update(text)) {
            ORVO_LOG_INFO(kTag) << "feature_ability_config_apply result=success trigger=" << trigger << " role="
                                << roleName << " source=online config_bytes=" << text.size();
        } else {
            ORVO_LOG_ERROR(kTag) << "feature_ability_config_apply result=failed trigger=" << trigger << " role="
                                 << roleName << " source=online reason=parse_failed config_bytes=" << text.size();
        }
        return;
    }
    if (config.loadDefault()) {
        ORVO_LOG_WARN(kTag) << "feature_ability_config_apply result=default trigger=" << trigger << " role=" << roleName
                            << " reason=online_config_missing";
    } else {
        ORVO_LOG_ERROR(kTag) << "feature_ability_config_apply result=failed trigger=" << trigger << " role="
                             << roleName << " source=default reason=load_failed";
    }
}

}  // namespace client_core::homeframe
