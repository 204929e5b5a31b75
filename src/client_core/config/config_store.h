#pragma once

// The GUI client's single entry point to its preference files in the user
// data directory ("setting.ini" shared by the accounts of the desktop user,
// "setting_<user id>.ini" per account, "setting_guest_anonymous_id.ini" for
// guests, "security.ini"). It keeps one settings store per file path for its
// whole life, so every facade over one file shares one store, and hands out
// light facades that hold plain pointers into that cache.
//
// Without a signed-in account (no provider, an empty id, or an id that is
// not a plain file-name component) the account facades work on the
// unavailable store, whose reads find nothing and whose writes do nothing.
//
// Threading: facades may be requested from any thread (the cache has its
// own mutex); the provider and the in-memory switches belong to the GUI
// thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "client_core/config/keyboard_shortcut_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "client_core/config/upgrade_version_info.h"
#include "client_core/config/user_device_preference_store.h"
#include "utils/system/settings_store.h"

namespace client_core::config {

// The user data directory joined with `fileName`, the directory created on
// the way; empty when there is no user data directory.
std::filesystem::path dataFilePath(const std::string& fileName);

class ConfigStore {
public:
    ConfigStore() = default;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    void setUserIdProvider(std::function<std::string()> provider) { userIdProvider_ = std::move(provider); }

    KeyboardShortcutStore keyboardShortcuts() { return KeyboardShortcutStore(sharedSettingsFile()); }
    // A fresh machine-bound key set each time.
    UserPreferences userPreferences() {
        return UserPreferences(userSettingsFile(), sharedSettingsFile(), SafeLockKeySet::forThisMachine());
    }
    UserDevicePreferences userDevicePreferences() { return UserDevicePreferences(userSettingsFile()); }
    SettingCenterPreferences settingCenterPreferences() { return SettingCenterPreferences(sharedSettingsFile()); }
    GlobalPreferences globalPreferences() { return GlobalPreferences(sharedSettingsFile()); }
    GuestRemindPreferences guestRemindPreferences() { return GuestRemindPreferences(guestRemindSettingsFile()); }
    RemoteBootPreferences remoteBootPreferences() { return RemoteBootPreferences(userSettingsFile()); }
    FileTransferWindowPreferences fileTransferWindowPreferences() {
        return FileTransferWindowPreferences(userSettingsFile());
    }
    PrivacyScreenPromptStore privacyScreenPrompts() const { return PrivacyScreenPromptStore(securityIniPath()); }
    // Where received files are saved: "receive_path" of "file_transfer.ini"
    // beside the global configuration, else the user's download folder.
    std::filesystem::path fileReceivePath() const;
    // "setting.ini".
    utils::SettingsStore* sharedSettingsFile() { return storeForPath(dataFilePath("setting.ini")); }
    // The account file, or the unavailable store without an account.
    utils::SettingsStore* userSettingsFile() { return storeForPath(accountFilePath()); }
    // The account file, else the guest file.
    utils::SettingsStore* guestRemindSettingsFile();
    std::filesystem::path securityIniPath() const { return dataFilePath("security.ini"); }

    bool showGuestGuide();
    // The remote-assistance lock, else the account's hard lock.
    bool hardLockEnabled();

    // The latest upgrade check (memory only).
    const homepage::upgrade::UpgradeVersionInfo& latestUpgradeInfo() const { return latestUpgrade_; }
    void setLatestUpgradeInfo(const homepage::upgrade::UpgradeVersionInfo& info) { latestUpgrade_ = info; }
    bool hasForcedUpgrade() const;
    bool isFileTransferTest() const;

    bool remoteBootSwitch() const { return remoteBootSwitch_ != 0; }
    void setRemoteBootSwitch(bool on) { remoteBootSwitch_ = on ? 1 : 0; }
    bool exchangeMotherboardWol(bool value) { return std::exchange(motherboardWol, value ? 1 : 0) != 0; }
    bool exchangeNetworkCardWol(bool value) { return std::exchange(networkCardWol, value ? 1 : 0) != 0; }

    // Written directly by the client lock and read by the settings models.
    bool remoteAssistLockActive = false;
    int motherboardWol = 1;
    int networkCardWol = 1;

    // One store per path, created on first use and kept; two requests for a
    // path get the same store.
    utils::SettingsStore* storeForPath(const std::filesystem::path& path);
    size_t cachedStoreCount();

private:
    std::filesystem::path accountFilePath() const;

    std::mutex cacheMutex_;
    std::map<std::filesystem::path, std::unique_ptr<utils::SettingsStore>> stores_;
    std::function<std::string()> userIdProvider_;
    homepage::upgrade::UpgradeVersionInfo latestUpgrade_;
    int remoteBootSwitch_ = 0;
};

}  // namespace client_core::config
