#include "server_core/foundation/session/controllable_setting_manager.h"

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Settings";
constexpr char kKey[] = "allow_same_account_control";

}  // namespace

ControllableSettingManager::ControllableSettingManager(utils::thread_runtime::ITaskRunner* mainLoop)
    : mainLoop_(mainLoop) {}

ControllableSettingManager::~ControllableSettingManager() = default;

bool ControllableSettingManager::isSafeUserSection(std::string_view userId) {
    if (userId.empty()) return false;
    for (const char c : userId) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ']' || c == '[' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

bool ControllableSettingManager::load(const std::string& userId) {
    ORVO_LOG_INFO(kTag) << "controllable_settings_load result=started";
    if (!isSafeUserSection(userId)) {
        ORVO_LOG_ERROR(kTag) << "controllable_settings_load result=rejected reason=invalid_user_id";
        settings_.reset();
        userSection_.clear();
        controllable_ = true;
        return false;
    }
    settings_ = std::make_unique<utils::IniSettingsFile>(
        shared::business_state::getBusinessDataPaths().machineDataDirectory / "user_setting.ini");
    userSection_ = userId;
    const int32_t value = settings_->getInt(userSection_, kKey).value_or(2);
    controllable_ = value == 2;
    ORVO_LOG_INFO(kTag) << "read setting: allow_same_account_control(enable): " << (controllable_ ? 1 : 0)
                        << " value:" << value;
    return true;
}

void ControllableSettingManager::saveControllable(bool controllable) {
    const int32_t value = controllable ? 2 : 1;
    if (settings_) settings_->setInt(userSection_, kKey, value);
    controllable_ = controllable;
    ORVO_LOG_INFO(kTag) << "saveControllable: allow_same_account_control(enable): " << (controllable ? 1 : 0)
                        << " value:" << value;
}

// Another user may have signed in while the upload was on its way: the
// accepted value then belongs to the user who asked, not to the one loaded now.
void ControllableSettingManager::saveAcceptedControllable(const std::string& requester, bool controllable) {
    if (requester == userSection_) {
        saveControllable(controllable);
        return;
    }
    ORVO_LOG_WARN(kTag) << "controllable_upload result=applied_to_previous_user";
    if (settings_ && !requester.empty()) settings_->setInt(requester, kKey, controllable ? 2 : 1);
}

void ControllableSettingManager::requestSetControllable(bool controllable,
                                                        std::function<void(const ControllableResult&)> callback) {
    ORVO_LOG_INFO(kTag) << "requestSetControllable: " << (controllable ? 1 : 0);
    std::weak_ptr<Lifetime> weak = lifetime_;
    utils::thread_runtime::ITaskRunner* loop = mainLoop_;
    shared::business_api::ZrbBusinessEntry::instance().uploadControllable(
        controllable, [this, weak, loop, controllable, callback,
                       requester = userSection_](const shared::business_api::CommonResponse& reply) {
            if (weak.expired()) return;
            ControllableResult result{controllable, reply.code, reply.msg};
            loop->postTask([this, weak, result, callback, requester] {
                if (weak.expired()) return;
                if (result.code == 0) {
                    ORVO_LOG_INFO(kTag) << "controllable_upload result=success";
                    saveAcceptedControllable(requester, result.controllable);
                } else {
                    ORVO_LOG_ERROR(kTag) << "controllable_upload result=failed code=" << result.code;
                }
                if (callback) callback(result);
            });
        });
}

void ControllableSettingManager::syncToRemote() {
    ORVO_LOG_INFO(kTag) << "syncToRemote: controllable=" << (controllable_ ? 1 : 0);
    std::weak_ptr<Lifetime> weak = lifetime_;
    shared::business_api::ZrbBusinessEntry::instance().uploadControllable(
        controllable_, [weak](const shared::business_api::CommonResponse& reply) {
            if (weak.expired()) return;
            if (reply.code == 0) {
                ORVO_LOG_INFO(kTag) << "controllable_sync result=success";
            } else {
                ORVO_LOG_ERROR(kTag) << "controllable_sync result=failed code=" << reply.code;
            }
        });
}

}  // namespace host
