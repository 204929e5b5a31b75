#pragma once

// Typed views of the GUI client's small preferences. Each facade fixes a
// group and its keys over a settings store of the configuration store's
// cache (not owned), with the defaults compiled into its getters. Nothing is
// cached: every getter reads the file's current content and every setter
// saves the file before it returns.
//
// Threading: any thread; each store serialises access to its file, but a
// read followed by a write is not atomic as a whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/system/settings_store.h"

namespace client_core::config {

// A stored integer in its plain form: an optional "-" and decimal digits
// only (no "+", no spaces), within 32 bits.
std::optional<int32_t> parsePlainInt32(std::string_view text);

// Group "settingCenter" of "setting.ini"; every value is stored as an integer.
class SettingCenterPreferences {
public:
    explicit SettingCenterPreferences(utils::SettingsStore* store) : store_(store) {}

    int preventSleep() const { return intValue("PreventSleep", 1); }
    void setPreventSleep(int value) { setIntValue("PreventSleep", value); }
    bool autoUpdate() const { return intValue("AutoUpdate", 0) == 1; }
    void setAutoUpdate(int value) { setIntValue("AutoUpdate", value); }
    // 0: closing the main window keeps the client in the tray.
    int closeOption() const { return intValue("CloseOption", 0); }
    void setCloseOption(int value) { setIntValue("CloseOption", value); }
    bool lockToggle() const { return intValue("LockToggle", 0) == 1; }
    void setLockToggle(int value) { setIntValue("LockToggle", value); }
    int keyboardPriority() const { return intValue("keyboard_priority", 0); }
    void setKeyboardPriority(int value) { setIntValue("keyboard_priority", value); }
    bool remoteAssistSmartClipboard() const { return intValue("remote_assist_smart_clipboard", 1) == 1; }
    void setRemoteAssistSmartClipboard(int value) { setIntValue("remote_assist_smart_clipboard", value); }

    int intValue(const std::string& key, int fallback) const;
    void setIntValue(const std::string& key, int value);

private:
    utils::SettingsStore* store_;
};

// Group "global" of "setting.ini".
class GlobalPreferences {
public:
    explicit GlobalPreferences(utils::SettingsStore* store) : store_(store) {}

    void setShowGuestGuide(bool value) { setBool("show_guest_guide", value); }
    bool showUserGuide() const { return boolValue("show_user_guide", false); }
    void setShowUserGuide(bool value) { setBool("show_user_guide", value); }
    bool addWindowHelper() const { return boolValue("addWindowHelper", false); }
    void setAddWindowHelper(bool value) { setBool("addWindowHelper", value); }
    bool remoteAssistGuide() const { return boolValue("remoteassist_guide", false); }
    void setRemoteAssistGuide(bool value) { setBool("remoteassist_guide", value); }
    // `stored` (when given) learns whether a value was stored.
    int remoteAssistGuideStep(int fallback, bool* stored = nullptr) const;
    void setRemoteAssistGuideStep(int value);
    float volume(float fallback) const;
    void setVolume(float value);
    std::string trustedWebAppDomain(const std::string& fallback) const;
    void setTrustedWebAppDomain(const std::string& value);
    int64_t trustedWebAppDomainLastFetch() const;
    void setTrustedWebAppDomainLastFetch(int64_t value);
    bool boolValue(const std::string& key, bool fallback) const;

private:
    void setBool(const char* key, bool value);

    utils::SettingsStore* store_;
};

// Group "guestRemind" of the account file, or of the guest file while no
// account is signed in.
class GuestRemindPreferences {
public:
    explicit GuestRemindPreferences(utils::SettingsStore* store) : store_(store) {}

    int64_t lastRemindTime() const;
    void setLastRemindTime(int64_t value);
    bool dayRemind() const;
    void setDayRemind(bool value);
    bool controlledRemind() const;
    void setControlledRemind(bool value);

private:
    utils::SettingsStore* store_;
};

// Remote-boot data of the account file, one group per device id.
class RemoteBootPreferences {
public:
    explicit RemoteBootPreferences(utils::SettingsStore* store) : store_(store) {}

    bool isOpen() const { return store_ && store_->isOpen(); }
    // Stored as decimal integers joined with ","; parts that are not plain
    // 32-bit decimal integers are skipped.
    std::vector<int> remoteBootTimeouts(const std::string& group) const;
    void setRemoteBootTimeouts(const std::string& group, const std::vector<int>& values);
    bool closeRemoteBootGuide(const std::string& group) const;
    void setCloseRemoteBootGuide(const std::string& group, int value);

private:
    utils::SettingsStore* store_;
};

// Per-device flags of the privacy-screen prompt in "security.ini"; each call
// locks, loads and (for writes) saves the file.
class PrivacyScreenPromptStore {
public:
    explicit PrivacyScreenPromptStore(std::filesystem::path path) : path_(std::move(path)) {}

    // Marks the device as seen; returns whether it had been seen before.
    bool markConnectionSeen(const std::string& deviceId);
    bool flag(const std::string& deviceId, const std::string& key) const;
    void setFlag(const std::string& deviceId, const std::string& key, bool value);
    bool isSuppressed(const std::string& deviceId) const { return flag(deviceId, "suppressed"); }
    void setSuppressed(const std::string& deviceId, bool value) { setFlag(deviceId, "suppressed", value); }

private:
    std::filesystem::path path_;
};

struct FileTransferLastFolder {
    std::string name;
    std::string path;
};

// The file-transfer window's values in the account file; the caller names
// the group.
class FileTransferWindowPreferences {
public:
    explicit FileTransferWindowPreferences(utils::SettingsStore* store) : store_(store) {}

    FileTransferLastFolder lastFolder(const std::string& group) const;
    void setLastFolder(const std::string& group, const FileTransferLastFolder& folder);
    double topStretchFactor(const std::string& group, bool* stored = nullptr) const;
    void setTopStretchFactor(const std::string& group, double value);
    int updateWindFeature(const std::string& group) const;
    void setUpdateWindFeature(const std::string& group, int value);

private:
    utils::SettingsStore* store_;
};

// Whether analytics reports go to the test environment.
bool isReportTestEnvironment();

}  // namespace client_core::config
