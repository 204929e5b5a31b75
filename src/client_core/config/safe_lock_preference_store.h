#pragma once

// The client-lock switches of the signed-in account and two switches shared
// by every account. The account's switches are stored under names and values
// bound to this machine (digests of fixed texts and the machine id), so a
// value copied from another machine or typed by hand reads as invalid.
//
// Threading: any thread; no lock of its own. Each read or write is atomic in
// the store; a read followed by its defaulting write is not.

#include <array>
#include <string>

#include "utils/system/settings_store.h"

namespace client_core::config {

struct SafeLockKeySet {
    std::string trueValue;
    std::string falseValue;
    std::string section;
    std::string hardLockKey;
    std::string clientLockKey;
    std::string autoLockOnRemoteAssistKey;
    std::string legacyAutoLockOnRemoteAssistKey;
    std::string autoLockOnStartupKey;
    std::string autoLockOnHideKey;

    // The nine digests for this machine.
    static SafeLockKeySet forThisMachine();
};

class UserPreferences {
public:
    // `userStore` is the account file or an unavailable store; `sharedStore`
    // is "setting.ini". Neither is owned.
    UserPreferences(utils::SettingsStore* userStore, utils::SettingsStore* sharedStore, SafeLockKeySet keys);

    bool isOpen() const { return user_ && user_->isOpen(); }

    bool hardLock() const;
    void setHardLock(bool value);
    // Unset: true when the PIN is set, else the first automatic lock that is
    // on; the default is written.
    bool clientLock(bool pinSet);
    void setClientLock(bool value);
    // Unset: true, and true is written.
    bool autoLockOnRemoteAssist();
    void setAutoLockOnRemoteAssist(bool value);
    // Gives an unset value its first content: the legacy value when the PIN
    // is set and one exists, else true.
    void migrateAutoLockOnRemoteAssist(bool pinSet);
    bool autoLockOnStartup() const;
    void setAutoLockOnStartup(bool value);
    bool autoLockOnHide() const;
    void setAutoLockOnHide(bool value);

    bool clipboardInAssist() const;
    void setClipboardInAssist(bool value);
    bool dragDropOverlay() const;
    void setDragDropOverlay(bool value);

private:
    enum class Name { kHardLock, kClientLock, kAutoLockOnRemoteAssist, kLegacyAutoLock, kAutoLockOnStartup, kAutoLockOnHide };

    const std::string& keyOf(Name name) const;
    std::string storedValue(Name name) const;
    // The switch as stored: false (with a warning) for neither token.
    bool readStored(Name name, const std::string& value) const;
    bool readPlain(Name name) const;
    void write(Name name, bool value);
    bool sharedSwitch(const char* key) const;
    void setSharedSwitch(const char* key, bool value);

    utils::SettingsStore* user_;
    utils::SettingsStore* shared_;
    SafeLockKeySet keys_;
};

}  // namespace client_core::config
