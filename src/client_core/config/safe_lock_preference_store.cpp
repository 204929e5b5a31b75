#include "client_core/config/safe_lock_preference_store.h"

#include "platform/system_info.h"
#include "utils/log/log.h"

namespace client_core::config {
namespace {

constexpr const char* kTag = "Client.SafeLock";

// Fixed texts behind the machine-bound names; changing one makes every
// stored client-lock value unreadable.
constexpr std::array<const char*, 9> kKeyTexts = {
    "5b2f9d1e-7c43-4a8e-9f61-0d3b7e2c4a15", "c81e4a70-2d9b-4f36-8b5c-6a1f0e93d7b2",
    "0f6d3c29-8e1a-47b5-a2c4-9d7e5b13f806", "9a4c7e12-5f08-4d3b-b6e9-2c81d0a7f345",
    "e3b50d8c-1a6f-42e7-9c3d-7f2a4b9e0c61", "47d1a9f3-6c2e-4b80-8f5a-1e9c3d7b2a04",
    "b9e27c40-3d5a-4f1b-a8e6-5c0d9f2b7e13", "2c8f5a17-9b3e-4d62-b1f4-8e7a0c3d5b96",
    "d06a3e85-4f7c-42b9-9e1d-3b5c8a2f7d40",
};

const char* nameText(int index) {
    static constexpr const char* kNames[] = {"hard_lock",         "client_lock",       "auto_lock_on_remote_assist",
                                             "legacy_auto_lock_on_remote_assist", "auto_lock_on_startup",
                                             "auto_lock_on_hide"};
    return kNames[index];
}

// One statement per name: each warning is limited on its own.
void warnInvalid(int index) {
    switch (index) {
        case 0:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3) << "safe_lock_preference action=read result=invalid name=hard_lock fallback=false";
            return;
        case 1:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3) << "safe_lock_preference action=read result=invalid name=client_lock fallback=false";
            return;
        case 2:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3)
                << "safe_lock_preference action=read result=invalid name=auto_lock_on_remote_assist fallback=false";
            return;
        case 3:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3)
                << "safe_lock_preference action=read result=invalid name=legacy_auto_lock_on_remote_assist fallback=false";
            return;
        case 4:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3)
                << "safe_lock_preference action=read result=invalid name=auto_lock_on_startup fallback=false";
            return;
        default:
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3)
                << "safe_lock_preference action=read result=invalid name=auto_lock_on_hide fallback=false";
    }
}

}  // namespace

SafeLockKeySet SafeLockKeySet::forThisMachine() {
    std::array<std::string, 9> d;
    for (size_t i = 0; i < d.size(); ++i) d[i] = platform::machineScopedHash(kKeyTexts[i]);
    return SafeLockKeySet{d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8]};
}

UserPreferences::UserPreferences(utils::SettingsStore* userStore, utils::SettingsStore* sharedStore,
                                 SafeLockKeySet keys)
    : user_(userStore), shared_(sharedStore), keys_(std::move(keys)) {}

const std::string& UserPreferences::keyOf(Name name) const {
    switch (name) {
        case Name::kHardLock:
            return keys_.hardLockKey;
        case Name::kClientLock:
            return keys_.clientLockKey;
        case Name::kAutoLockOnRemoteAssist:
            return keys_.autoLockOnRemoteAssistKey;
        case Name::kLegacyAutoLock:
            return keys_.legacyAutoLockOnRemoteAssistKey;
        case Name::kAutoLockOnStartup:
            return keys_.autoLockOnStartupKey;
        case Name::kAutoLockOnHide:
            break;
    }
    return keys_.autoLockOnHideKey;
}

std::string UserPreferences::storedValue(Name name) const {
    if (!isOpen()) return {};
    return user_->getString(keys_.section, keyOf(name)).value_or(std::string());
}

bool UserPreferences::readStored(Name name, const std::string& value) const {
    if (value == keys_.trueValue) return true;
    if (value != keys_.falseValue) warnInvalid(static_cast<int>(name));
    return false;
}

bool UserPreferences::readPlain(Name name) const {
    const std::string value = storedValue(name);
    return !value.empty() && readStored(name, value);
}

void UserPreferences::write(Name name, bool value) {
    ORVO_LOG_INFO(kTag) << "safe_lock_preference action=update result=requested name=" << nameText(static_cast<int>(name))
                        << " value=" << value;
    if (!isOpen()) {
        ORVO_LOG_WARN(kTag) << "safe_lock_preference action=update result=skipped reason=user_store_unavailable";
        return;
    }
    user_->setString(keys_.section, keyOf(name), value ? keys_.trueValue : keys_.falseValue);
}

bool UserPreferences::hardLock() const { return readPlain(Name::kHardLock); }
void UserPreferences::setHardLock(bool value) { write(Name::kHardLock, value); }
bool UserPreferences::autoLockOnStartup() const { return readPlain(Name::kAutoLockOnStartup); }
void UserPreferences::setAutoLockOnStartup(bool value) { write(Name::kAutoLockOnStartup, value); }
bool UserPreferences::autoLockOnHide() const { return readPlain(Name::kAutoLockOnHide); }
void UserPreferences::setAutoLockOnHide(bool value) { write(Name::kAutoLockOnHide, value); }
void UserPreferences::setClientLock(bool value) { write(Name::kClientLock, value); }
void UserPreferences::setAutoLockOnRemoteAssist(bool value) { write(Name::kAutoLockOnRemoteAssist, value); }

bool UserPreferences::autoLockOnRemoteAssist() {
    if (!isOpen()) return false;
    const std::string value = storedValue(Name::kAutoLockOnRemoteAssist);
    if (!value.empty()) return readStored(Name::kAutoLockOnRemoteAssist, value);
    ORVO_LOG_INFO(kTag) << "safe_lock_preference action=initialize result=defaulted name=auto_lock_on_remote_assist value=true";
    setAutoLockOnRemoteAssist(true);
    return true;
}

bool UserPreferences::clientLock(bool pinSet) {
    if (!isOpen()) return false;
    const std::string value = storedValue(Name::kClientLock);
    if (!value.empty()) return readStored(Name::kClientLock, value);
    const bool fallback = pinSet || autoLockOnRemoteAssist() || autoLockOnStartup() || autoLockOnHide();
    ORVO_LOG_INFO(kTag) << "safe_lock_preference action=initialize result=defaulted name=client_lock pin_set=" << pinSet
                        << " value=" << fallback;
    setClientLock(fallback);
    return fallback;
}

void UserPreferences::migrateAutoLockOnRemoteAssist(bool pinSet) {
    if (!isOpen()) {
        ORVO_LOG_WARN(kTag) << "safe_lock_preference action=initialize result=skipped name=auto_lock_on_remote_assist "
                               "reason=user_store_unavailable";
        return;
    }
    if (!storedValue(Name::kAutoLockOnRemoteAssist).empty()) return;
    const char* source = "default";
    bool value = true;
    const std::string legacy = storedValue(Name::kLegacyAutoLock);
    if (pinSet && !legacy.empty()) {
        source = "legacy";
        value = readStored(Name::kLegacyAutoLock, legacy);
    }
    ORVO_LOG_INFO(kTag) << "safe_lock_preference action=initialize result=migrated name=auto_lock_on_remote_assist source="
                        << source << " pin_set=" << pinSet << " value=" << value;
    setAutoLockOnRemoteAssist(value);
}

bool UserPreferences::sharedSwitch(const char* key) const {
    if (!shared_ || !shared_->isOpen()) return true;
    const std::string value = shared_->getString(keys_.section, key).value_or(std::string());
    return value.empty() || value == keys_.trueValue;
}

void UserPreferences::setSharedSwitch(const char* key, bool value) {
    if (!shared_ || !shared_->isOpen()) return;
    shared_->setString(keys_.section, key, value ? keys_.trueValue : keys_.falseValue);
}

bool UserPreferences::clipboardInAssist() const { return sharedSwitch("clipboard_in_assist"); }
void UserPreferences::setClipboardInAssist(bool value) { setSharedSwitch("clipboard_in_assist", value); }
bool UserPreferences::dragDropOverlay() const { return sharedSwitch("drag_drop_overlay"); }
void UserPreferences::setDragDropOverlay(bool value) { setSharedSwitch("drag_drop_overlay", value); }

}  // namespace client_core::config
