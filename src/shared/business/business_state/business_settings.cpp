/*
 * Keeps the settings of one INI section, sending protected keys through the machine storage
 * service and the rest straight to the file. A protected write encrypts, stores, reads back and
 * decrypts before it drops the plain entry, so a failure on the way leaves the old value in place.
 * A protected read takes the encrypted entry first and falls back to the plain one, which it then
 * migrates through the same write path.
 */
#include "shared/business/business_state/business_settings.h"

#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/business_state/machine_storage.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"

namespace shared::business_state {
namespace {
constexpr const char* kTag = "";
constexpr const char* kSection = "General";
}  // namespace

BusinessSettings::BusinessSettings(std::filesystem::path path, bool userDataScope)
    : file_(std::move(path)), userDataScope_(userDataScope) {}

bool BusinessSettings::isProtectedKey(const std::string& key) {
    return key == "deviceId" || key == "userId" || key == "token";
}

// Scope 1 is no valid storage scope: protected keys only work in user_info.ini.
std::uint8_t BusinessSettings::scope() const { return userDataScope_ ? 2 : 1; }

void BusinessSettings::setValue(const std::string& key, const std::string& value) {
    if (isProtectedKey(key)) {
        setProtectedValue(key, value);
    } else {
        file_.setValue(kSection, key, value);
    }
}

std::optional<std::string> BusinessSettings::getValue(const std::string& key) {
    if (isProtectedKey(key)) {
        // The string becomes an engaged optional, so a protected key with nothing stored yields an
        // empty text here and not nullopt.
        return protectedRead(key);
    }
    return file_.getValue(kSection, key);
}

void BusinessSettings::setGeneralValue(const std::string& key, const std::string& value) {
    file_.setValue(kSection, key, value);
}

std::optional<std::int32_t> BusinessSettings::getGeneralInt(const std::string& key) const {
    return file_.getInt(kSection, key);
}

bool BusinessSettings::setProtectedValue(const std::string& key, const std::string& value) {
    const std::string encrypted = encryptValue(value);
    // encryptValue returns an empty text for empty input as well as for failure, so only a
    // non-empty value tells the two apart.
    if (!value.empty() && encrypted.empty()) {
        return false;
    }
    const std::string storedKey = key + "_v2";
    if (!file_.setValue(kSection, storedKey, encrypted)) {
        return false;
    }
    const std::optional<std::string> readBack = file_.getValue(kSection, storedKey);
    // For an empty value the entry only has to exist, since there is nothing to decrypt and
    // compare.
    if (!readBack || (!value.empty() && decryptValue(*readBack) != value)) {
        ORVO_LOG_WARN(kTag) << "business_data_migration result=failed reason=verify";
        return false;
    }
    // The plain entry goes last: removed any earlier, a failed verification would lose the value.
    const bool removed = file_.removeKey(kSection, key);
    restrictUserInfoFile();
    return removed;
}

std::string BusinessSettings::protectedRead(const std::string& key) {
    if (const std::optional<std::string> stored = file_.getValue(kSection, key + "_v2")) {
        // An empty encrypted entry means the value was set to empty, so the plain entry is not
        // consulted.
        if (stored->empty()) {
            return {};
        }
        std::string plain = decryptValue(*stored);
        if (!plain.empty()) {
            return plain;
        }
    }
    const std::optional<std::string> legacy = file_.getValue(kSection, key);
    if (!legacy || legacy->empty()) {
        return {};
    }
    // The result is not needed: after a failed migration the plain entry remains and the next read
    // tries again.
    setProtectedValue(key, *legacy);
    return *legacy;
}

std::string BusinessSettings::encryptValue(const std::string& value) const {
    if (value.empty()) {
        return {};
    }
    std::string encrypted;
    if (!encryptWithMachineStorage(scope(), value, "", encrypted)) {
        ORVO_LOG_WARN(kTag) << "business_data_encrypt result=failed";
        return {};
    }
    // Encrypted bytes can hold line feeds or zeros, which a line of INI text cannot carry.
    return utils::string::base64Encode(encrypted, true);
}

std::string BusinessSettings::decryptValue(const std::string& stored) const {
    if (stored.empty()) {
        return {};
    }
    std::string encrypted;
    if (!utils::string::base64Decode(stored, encrypted)) {
        return {};
    }
    std::string plain;
    if (!decryptWithMachineStorage(scope(), encrypted, "", plain)) {
        ORVO_LOG_WARN(kTag) << "business_data_decrypt result=failed";
        return {};
    }
    return plain;
}

void BusinessSettings::restrictUserInfoFile() const {
    if (!restrictMachineFileAccess(file_.path().parent_path() / "user_info.ini", true, false)) {
        ORVO_LOG_WARN(kTag) << "business_data_acl result=failed";
    }
}

}  // namespace shared::business_state
