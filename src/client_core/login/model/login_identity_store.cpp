#include "client_core/login/model/login_identity_store.h"

#include <charconv>

#include "client_core/login/model/login_model.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_storage.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/string_utils.h"
#include "utils/system/ini_settings_file.h"

namespace {
constexpr const char* kTag = "Client.Login";
constexpr const char* kIdentitySection = "General";
constexpr const char* kPhoneSection = "RecentPhones";
}  // namespace

std::string readLoginIdentityValue(const std::string& key) {
    const utils::IniSettingsFile file(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                      "user_info.ini");
    if (auto sealed = file.getValue(kIdentitySection, key + "_v2")) {
        // The server stores an empty protected value for "no value" (signed
        // out): it is the answer, not something to open.
        if (sealed->empty()) return {};
        std::string bytes;
        std::string value;
        if (utils::string::base64Decode(*sealed, bytes) &&
            shared::business_state::decryptWithMachineStorage(shared::service_control::kStorageScopeUserInfo, bytes,
                                                              {}, value)) {
            return value;
        }
        ORVO_LOG_WARN(kTag) << "login_identity_store result=failed reason=decrypt";
    }
    return file.getValue(kIdentitySection, key).value_or(std::string());
}

std::filesystem::path loginPhoneHistoryPath() {
    const auto directory = shared::business_state::getBusinessDataPaths().userDataDirectory;
    return directory.empty() ? std::filesystem::path() : directory / "login_phone_history.ini";
}

std::optional<int64_t> parseRecentPhoneTime(const std::string& text) {
    const size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == digits) return std::nullopt;
    for (size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void LoginModel::loadRecentPhones() {
    const auto path = loginPhoneHistoryPath();
    if (path.empty()) return;
    const utils::IniSettingsFile file(path);
    for (const std::string& key : file.listKeys(kPhoneSection)) {
        if (key.empty() || key == "+") {
            ORVO_LOG_WARN(kTag) << "recent_phone_load result=ignored reason=invalid_entry";
            continue;
        }
        const auto value = file.getValue(kPhoneSection, key);
        const auto time = value ? parseRecentPhoneTime(*value) : std::nullopt;
        if (!time) continue;
        std::wstring phone;
        if (!utils::string::utf8ToWide(key, phone)) continue;
        recentPhoneHistory_.emplace(*time, phone);
    }
    // A file written elsewhere may hold more than the history keeps; the
    // remembered-number menu shows every entry it is given.
    while (recentPhoneHistory_.size() > kMaxRecentPhones) recentPhoneHistory_.erase(recentPhoneHistory_.begin());
}

void LoginModel::writeRecentPhone(const std::string& phone, int64_t time) {
    const auto path = loginPhoneHistoryPath();
    if (path.empty()) return;
    if (!utils::IniSettingsFile(path).setValue(kPhoneSection, phone, std::to_string(time))) {
        ORVO_LOG_WARN(kTag) << "recent_phone_write result=failed reason=storage";
    }
}

void LoginModel::deleteRecentPhone(const std::string& phone) {
    const auto path = loginPhoneHistoryPath();
    if (path.empty()) return;
    if (!utils::IniSettingsFile(path).removeKey(kPhoneSection, phone)) {
        ORVO_LOG_WARN(kTag) << "recent_phone_delete result=failed reason=storage";
    }
}
