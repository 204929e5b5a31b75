// The code holder's settings file: one section per user id in
// "remote_assist_code.ini" of the machine data directory, values sealed by
// the machine storage service under the entropy and kept as Base64; the
// older plain keys are still read and are removed once sealed ones exist.

#include <limits>

#include "server_core/business/remote_assist/decimal_prefix.h"
#include "server_core/business/remote_assist/remote_assist_code.h"
#include "server_core/foundation/session/controllable_setting_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/business_state/machine_storage.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";
constexpr char kSealedSuffix[] = "_v2";

std::filesystem::path settingsPath() {
    return shared::business_state::getBusinessDataPaths().machineDataDirectory / "remote_assist_code.ini";
}

std::optional<int32_t> readInt32(const std::string& text) {
    const std::optional<int64_t> value =
        readDecimalPrefix(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<int32_t>(*value);
}

}  // namespace

bool RemoteAssistCode::seal(const std::string& plain, std::string& base64) const {
    std::string sealed;
    if (!shared::business_state::encryptWithMachineStorage(shared::service_control::kStorageScopeRemoteAssist, plain,
                                                           entropy_, sealed)) {
        return false;
    }
    base64 = utils::string::base64Encode(sealed, true);
    return true;
}

bool RemoteAssistCode::unseal(const std::string& base64, std::string& plain) const {
    const std::string sealed = utils::string::base64Decode(base64);
    if (sealed.empty()) return false;
    return shared::business_state::decryptWithMachineStorage(shared::service_control::kStorageScopeRemoteAssist, sealed,
                                                             entropy_, plain);
}

bool RemoteAssistCode::openConfig() {
    // The user id comes from the backend and becomes a section name of a
    // root-owned file: one that could break the file's lines is refused.
    if (!ControllableSettingManager::isSafeUserSection(user_id_)) return false;
    section_ = user_id_;
    if (!ini_) ini_ = std::make_unique<utils::IniSettingsFile>(settingsPath());
    return ini_ != nullptr;
}

std::string RemoteAssistCode::readConfigValue(const std::string& key) {
    if (const std::optional<std::string> sealed = ini_->getValue(section_, key + kSealedSuffix)) {
        std::string plain;
        if (unseal(*sealed, plain)) return plain;
    }
    return ini_->getValue(section_, key).value_or("");
}

void RemoteAssistCode::writeConfigValue(const std::string& key, const std::string& value) {
    std::string sealed;
    if (!seal(value, sealed)) return;
    if (ini_->setValue(section_, key + kSealedSuffix, sealed)) ini_->removeKey(section_, key);
}

void RemoteAssistCode::restrictFile(bool missingIsSuccess) {
    if (!shared::business_state::restrictMachineFileAccess(settingsPath(), false, missingIsSuccess)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_config_acl result=failed";
    }
}

void RemoteAssistCode::saveConfig() {
    if (!openConfig()) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_config_open result=failed user_present=" << !user_id_.empty();
        return;
    }
    if (std::string sealed; !code_.empty() && seal(code_, sealed)) {
        ini_->setValue(section_, "code", sealed);
        writeConfigValue("refresh_type", std::to_string(refresh_type_));
        writeConfigValue("last_refresh_time", std::to_string(last_refresh_time_));
        ini_->setValue(section_, "id", entropy_id_);
        ini_->setValue(section_, "version", version_);
        writeConfigValue("enable_remote", enable_remote_ ? "1" : "0");
    }
    if (std::string sealed; !customize_code_.empty() && seal(customize_code_, sealed)) {
        writeConfigValue("verify_type", std::to_string(verify_type_));
        ini_->setValue(section_, "customize_code", sealed);
    }
    ORVO_LOG_INFO(kTag) << "connectType: " << connect_type_;
    if (std::string sealed; seal(std::to_string(connect_type_), sealed)) {
        if (ini_->setValue(section_, "connect_type_v2", sealed)) ini_->removeKey(section_, "connect_type");
    }
    restrictFile(false);
}

void RemoteAssistCode::loadConfig() {
    refresh_type_ = kRefreshAfterEachRemote;
    if (support_channel_) {
        ORVO_LOG_INFO(kTag) << "Support channel is enabled, set default refresh type to ONE_HOUR";
        refresh_type_ = kRefreshOneHour;
    }
    enable_remote_ = true;
    code_.clear();
    last_refresh_time_ = 0;
    next_refresh_time_ = 0;
    customize_code_.clear();
    verify_type_ = 0;
    connect_type_ = 0;
    if (!openConfig()) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_config_open result=failed";
        return;
    }
    restrictFile(true);

    const std::string code = ini_->getValue(section_, "code").value_or("");
    const std::string customCode = ini_->getValue(section_, "customize_code").value_or("");
    const std::string refreshType = readConfigValue("refresh_type");
    const std::string lastRefresh = readConfigValue("last_refresh_time");
    const std::string enabled = readConfigValue("enable_remote");
    const std::string verifyType = readConfigValue("verify_type");
    const std::string connectType = readConfigValue("connect_type");
    ORVO_LOG_INFO(kTag) << "remote_assist_config_read result=success refresh_type_present=" << !refreshType.empty()
                        << " code_present=" << !code.empty() << " enabled_present=" << !enabled.empty()
                        << " verify_type_present=" << !verifyType.empty()
                        << " connect_type_present=" << !connectType.empty();

    if (!refreshType.empty()) {
        const std::optional<int32_t> value = readInt32(refreshType);
        if (!value) {
            ORVO_LOG_WARN(kTag) << "remote_assist_refresh_type result=degraded reason=invalid_format fallback=default";
        } else if (*value >= kRefreshAutoOff && *value <= kRefreshAfterEachRemote) {
            refresh_type_ = *value;
        }
    }
    if (!lastRefresh.empty()) {
        // Seconds since the epoch outgrow 32 bits in 2038; a later time is
        // replaced by now below. Far before the epoch the renewal's elapsed
        // time would overflow: such a time is no valid one.
        const std::optional<int64_t> value =
            readDecimalPrefix(lastRefresh, std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::max());
        if (!value) {
            ORVO_LOG_WARN(kTag)
                << "remote_assist_last_refresh_time result=degraded reason=invalid_format fallback=zero";
        } else if (*value > now()) {
            ORVO_LOG_INFO(kTag) << "Last refresh time is in the future, resetting to current time";
            last_refresh_time_ = now();
        } else {
            last_refresh_time_ = *value;
        }
    }
    if (!utils::string::base64Decode(code).empty() && !unseal(code, code_)) {
        code_.clear();
        ORVO_LOG_ERROR(kTag) << "Failed to decrypt code.";
    }
    if (!enabled.empty()) enable_remote_ = enabled == "1";
    if (!utils::string::base64Decode(customCode).empty() && !unseal(customCode, customize_code_)) {
        customize_code_.clear();
        ORVO_LOG_ERROR(kTag) << "Failed to decrypt customize code.";
    }
    if (!verifyType.empty()) {
        const std::optional<int32_t> value = readInt32(verifyType);
        if (!value) {
            ORVO_LOG_WARN(kTag) << "remote_assist_verify_type result=degraded reason=invalid_format fallback=default";
        } else if (*value >= 0 && *value <= 2) {
            verify_type_ = *value;
        }
    }
    if (!connectType.empty()) {
        const std::optional<int32_t> value = readInt32(connectType);
        if (!value) {
            ORVO_LOG_ERROR(kTag) << "remote_assist_connect_type result=failed reason=invalid_format";
        } else if (*value < 0 || *value > 2) {
            ORVO_LOG_WARN(kTag) << "remote_assist_connect_type result=degraded reason=invalid_value fallback=password";
        } else {
            connect_type_ = *value;
        }
    }
    ORVO_LOG_INFO(kTag) << "connect_type: " << connect_type_;
    refreshCodeIfNeeded(refresh_type_);
    refreshOnUserChanged();
}

}  // namespace host
