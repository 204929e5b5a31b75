#pragma once

// The machine's automatic-lock switch: whether the desktop session is locked
// when a controller stops watching it. Stored in "user_setting.ini" of the
// machine data directory, section "global", key "auto_lock": 2 enabled, 1
// disabled; anything else (missing, not a number) reads as disabled. One
// instance is shared by the modules that read or change the switch.
//
// Threading: isEnabled from any thread; setAutoLock and loadSetting from
// one thread at a time (the main loop).

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "utils/system/ini_settings_file.h"

namespace host {

class AutoLockSettingManager {
public:
    // Reads the switch from the file once.
    AutoLockSettingManager();

    bool isEnabled() const { return enabled_.load(); }

    void loadSetting();
    // Stores 1 or 2; any other value is ignored and returns false. A write
    // that fails leaves the switch as it was and returns false, so the
    // in-memory switch never says what the file (which the lock on
    // disconnect reads) does not.
    bool setAutoLock(int32_t value);

    // "user_setting.ini" in the machine data directory.
    static std::filesystem::path settingsPath();
    // The stored switch: true only for the integer 2.
    static bool readEnabled(const utils::IniSettingsFile& settings);

private:
    std::atomic<bool> enabled_{false};
    utils::IniSettingsFile settings_;
};

}  // namespace host
