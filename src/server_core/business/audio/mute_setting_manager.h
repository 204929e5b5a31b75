#pragma once

// The controller's choice to mute this machine: keep it muted while it is
// controlled ("keep_mute") and leave it muted afterwards
// ("mute_permanent"), stored per device id (the INI section) in
// "user_setting.ini" of the machine data directory. A capture session
// starts it with the device id, which mutes the desktop's PulseAudio output
// when keep-mute is set, and stops it, which restores the sound as it was
// before unless mute-permanent is set. The controller's simple actions
// change the choice; the system metrics report it.
//
// Threading: main loop only (no lock). Calls into PulseAudio block for at
// most about 1.5 s each.

#include <memory>
#include <string>

#include "utils/system/ini_settings_file.h"

namespace host {

class MuteSettingManager {
public:
    static MuteSettingManager& instance();

    void start(const std::string& deviceId);
    void stop();

    // Controller actions: mute now and keep muted; stop keeping muted and
    // restore; keep the machine muted after the session or not.
    void muteSystem();
    void restoreMute();
    void setMutePermanent(bool permanent);

    bool keepMute() const { return keepMute_; }
    bool mutePermanent() const { return mutePermanent_; }
    bool started() const { return started_; }

private:
    enum PreviousMute { kUnmuted = 0, kMuted = 1, kUnknown = 2 };

    bool readSettings();
    // Sets the desktop's mute to keepMute_; the state found before goes to
    // `previous` when it could be read.
    bool applySystemMute(bool& previous);
    void restoreMuteState();
    void writeInt(const char* key, int value);

    bool started_ = false;
    bool keepMute_ = false;
    bool mutePermanent_ = false;
    std::unique_ptr<utils::IniSettingsFile> settings_;
    std::string section_;
    int previousMute_ = kUnknown;
};

}  // namespace host
