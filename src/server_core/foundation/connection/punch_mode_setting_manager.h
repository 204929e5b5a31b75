#pragma once

// The machine-wide punch-mode choice handed to the engine at room creation:
// lite (1) when enabled, full (0) otherwise. Key "lite_punch_enabled" of
// section "global" in "user_setting.ini" of the machine data directory.
//
// Threading: main loop; no lock.

#include <memory>

namespace utils {
class IniSettingsFile;
}

namespace host {

class PunchModeSettingManager {
public:
    PunchModeSettingManager();
    ~PunchModeSettingManager();

    // Opens the setting file and reads the value (a missing key is enabled).
    void load();
    // Keeps the value and persists it when the file was loaded.
    void setLitePunchEnabled(bool enabled);

    bool enabled() const { return enabled_; }
    bool loaded() const { return loaded_; }

private:
    bool enabled_ = true;
    bool loaded_ = false;
    std::unique_ptr<utils::IniSettingsFile> settings_;
};

}  // namespace host
