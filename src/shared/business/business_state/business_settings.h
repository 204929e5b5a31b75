#pragma once

// One machine INI file of the identity store, section "General". The keys
// "deviceId", "userId" and "token" are protected: stored under the key name
// followed by "_v2" as Base64 of bytes the machine storage service
// encrypted; a plain legacy value is migrated on first read. Any thread
// (the INI file has its own lock); each protected access may block up to
// 2000 ms per storage request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/system/ini_settings_file.h"

namespace shared::business_state {

class BusinessSettings {
public:
    BusinessSettings(std::filesystem::path path, bool userDataScope);

    void setValue(const std::string& key, const std::string& value);
    std::optional<std::string> getValue(const std::string& key);
    void setGeneralValue(const std::string& key, const std::string& value);
    std::optional<std::int32_t> getGeneralInt(const std::string& key) const;

    bool setProtectedValue(const std::string& key, const std::string& value);
    std::string encryptValue(const std::string& value) const;
    std::string decryptValue(const std::string& stored) const;
    void restrictUserInfoFile() const;

    static bool isProtectedKey(const std::string& key);
    const std::filesystem::path& path() const { return file_.path(); }

private:
    std::string protectedRead(const std::string& key);
    std::uint8_t scope() const;

    utils::IniSettingsFile file_;
    bool userDataScope_;
};

}  // namespace shared::business_state
