/*
 * Remembers whether the system output should be muted and what it was before, and keeps both in
 * step with the settings file. Starting reads the stored choice and, if it says so, mutes through
 * applySystemMute, which takes its target from keepMute_ and reports the state it found. That
 * found state, held in previousMute_, is what a later restore goes back to, and while it is
 * kUnknown a restore leaves the sound alone. Controller actions write the file first, then act on
 * the same fields.
 */
#include "server_core/business/audio/mute_setting_manager.h"

#include "platform/audio_linux.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Settings";
constexpr char kKeepMute[] = "keep_mute";
constexpr char kMutePermanent[] = "mute_permanent";

const char* muteName(bool muted) { return muted ? "Muted" : "Unmuted"; }

}  // namespace

MuteSettingManager& MuteSettingManager::instance() {
    static MuteSettingManager manager;
    return manager;
}

void MuteSettingManager::start(const std::string& deviceId) {
    ORVO_LOG_INFO(kTag) << "has_started:" << started_;
    if (started_) {
        ORVO_LOG_INFO(kTag) << "has started";
        return;
    }
    // Assigned before the emptiness check, so a blank id on a stopped manager also clears the old
    // section and writeInt then drops later choices.
    section_ = utils::string::trimCopy(deviceId);
    if (section_.empty()) {
        ORVO_LOG_WARN(kTag) << "skip start mute setting manager, empty device_id";
        return;
    }
    started_ = true;
    ORVO_LOG_INFO(kTag) << "mute setting read started";
    settings_ = std::make_unique<utils::IniSettingsFile>(
        shared::business_state::getBusinessDataPaths().machineDataDirectory / "user_setting.ini");
    previousMute_ = kUnknown;
    if (readSettings() && keepMute_) {
        bool previous = false;
        if (applySystemMute(previous)) previousMute_ = previous ? kMuted : kUnmuted;
    }
}

// Only the value 1 turns a key on, but a missing key differs: no keep_mute means off, no
// mute_permanent means permanent. A stored 2 reads as false for both.
bool MuteSettingManager::readSettings() {
    const std::optional<int32_t> keep = settings_->getInt(section_, kKeepMute);
    const std::optional<int32_t> permanent = settings_->getInt(section_, kMutePermanent);
    keepMute_ = keep && *keep == 1;
    mutePermanent_ = !permanent || *permanent == 1;
    const bool hasSetting = keep || permanent;
    ORVO_LOG_INFO(kTag) << "read setting: keep_mute: " << keepMute_ << ", mute_permanent: " << mutePermanent_
                        << ", has_setting: " << hasSetting;
    return hasSetting;
}

bool MuteSettingManager::applySystemMute(bool& previous) {
    bool before = false;
    const bool done = platform::setSystemAudioMute(keepMute_, before);
    if (!done) {
        ORVO_LOG_ERROR(kTag) << "system_audio_mute result=failed requested=" << keepMute_;
        return false;
    }
    previous = before;
    return true;
}

void MuteSettingManager::stop() {
    ORVO_LOG_INFO(kTag) << "has_started:" << started_;
    if (!started_) return;
    started_ = false;
    // Must run before the resets below, because the restore needs previousMute_.
    if (!mutePermanent_) restoreMuteState();
    keepMute_ = false;
    mutePermanent_ = true;
    previousMute_ = kUnknown;
}

void MuteSettingManager::restoreMuteState() {
    ORVO_LOG_INFO(kTag) << "restore mute state:" << previousMute_ << ", muting_state:" << muteName(keepMute_);
    if (previousMute_ == kUnknown) return;
    // The old state becomes the new target: with kMuted recorded, keepMute_ turns true and the
    // call below mutes.
    keepMute_ = previousMute_ == kMuted;
    bool before = false;
    if (applySystemMute(before)) ORVO_LOG_INFO(kTag) << "previous state:" << muteName(before);
}

void MuteSettingManager::muteSystem() {
    writeInt(kKeepMute, 1);
    // While this process already holds the machine muted, the state found
    // now is its own mute, not the one to restore.
    const bool alreadyMutedHere = keepMute_ && previousMute_ != kUnknown;
    // Set after the check above, which needs the old value, and before applySystemMute, which
    // reads the new one.
    keepMute_ = true;
    bool previous = false;
    // Only a state actually read may be restored later: a failed read keeps
    // whatever was known before.
    if (applySystemMute(previous) && !alreadyMutedHere) previousMute_ = previous ? kMuted : kUnmuted;
}

void MuteSettingManager::restoreMute() {
    writeInt(kKeepMute, 0);
    restoreMuteState();
}

// Changes no sound by itself; stop() looks at the flag.
void MuteSettingManager::setMutePermanent(bool permanent) {
    ORVO_LOG_INFO(kTag) << "set from " << mutePermanent_ << " to " << permanent;
    mutePermanent_ = permanent;
    writeInt(kMutePermanent, permanent ? 1 : 0);
}

// Without a settings file or section the choice lives in memory only.
void MuteSettingManager::writeInt(const char* key, int value) {
    if (!settings_ || section_.empty()) return;
    if (!settings_->setInt(section_, key, value)) {
        ORVO_LOG_ERROR(kTag) << "mute_setting_write result=failed key=" << key;
    }
}

}  // namespace host
