#pragma once

// What the signed-in account chose for each remote device (video, mini
// window, floating ball, mouse mode, toolbar and prompt flags, the order of
// the device's tools) and the recently connected devices, in the account's
// "setting_<user id>.ini". Values live in the group named by the device id;
// "deviceslatest", "second_screen_connect_time" and "microphone" are shared.
// Without an account the store is unavailable: getters give their unset
// results and setters write nothing.
//
// Threading: any thread; single operations are serialised by the store,
// sequences (the video record, geometry, mouse migration, recent-device
// trimming) are not atomic; the tool order and the international prompt are
// written in one transaction each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/system/settings_store.h"

namespace client_core::config {

struct DeviceVideoSettings {
    int32_t quality = 4;
    int32_t autoQuality = 0;
    int32_t customBitrateMbps = 30;
    int32_t frameRate = 60;
    int32_t resolutionWidth = 0;
    int32_t resolutionHeight = 0;
    bool widthStored = false;
    bool heightStored = false;
    bool trueColor = false;
    bool trueColorStored = false;
    bool hdr = false;
    bool hdrStored = false;

    bool operator==(const DeviceVideoSettings&) const = default;
};

struct MiniWindowGeometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool pinned = false;

    bool operator==(const MiniWindowGeometry&) const = default;
};

struct SuspendBallState {
    int32_t collapseState = 0;
    double xPercent = 0;
    double yPercent = 0;
    bool collapseStateStored = false;
    bool xPercentStored = false;
    bool yPercentStored = false;
};

enum class MouseMode : int32_t { SmartMouse = 0, MasterMouse = 1, ControlledMouse = 2 };

// Quality level 1 (extremely fast) became a custom bitrate of 1 Mbps: true
// when it changed the values.
bool migrateQualityLevel(int32_t& quality, int32_t& customBitrateMbps);
// The custom bitrate on the slider's scale (steps of 5 to 100, of 10 to 200,
// of 50 to 400, then 500).
int32_t snapCustomBitrate(int32_t mbps);

class UserDevicePreferences {
public:
    explicit UserDevicePreferences(utils::SettingsStore* store);

    bool isOpen() const { return store_ && store_->isOpen(); }

    DeviceVideoSettings videoSettings(const std::string& deviceId, int32_t defaultQuality,
                                      int32_t defaultFrameRate) const;
    void setVideoSettings(const std::string& deviceId, const DeviceVideoSettings& settings);
    int32_t quality(const std::string& deviceId) const { return intValue(deviceId, "quality", 4); }
    void setQuality(const std::string& deviceId, int32_t value) { writeValue(deviceId, "quality", value); }
    int32_t autoQuality(const std::string& deviceId) const { return intValue(deviceId, "auto_quality", 0); }
    void setAutoQuality(const std::string& deviceId, int32_t value) { writeValue(deviceId, "auto_quality", value); }
    int32_t customBitrate(const std::string& deviceId, int32_t fallback, bool* stored = nullptr) const {
        return intValue(deviceId, "custom_bitrate", fallback, stored);
    }
    void setCustomBitrate(const std::string& deviceId, int32_t value) { writeValue(deviceId, "custom_bitrate", value); }
    int32_t frameRate(const std::string& deviceId) const { return intValue(deviceId, "frame_rate", 60); }
    void setFrameRate(const std::string& deviceId, int32_t value) { writeValue(deviceId, "frame_rate", value); }
    void setResolution(const std::string& deviceId, int32_t width, int32_t height);
    bool trueColor(const std::string& deviceId, bool* stored = nullptr) const {
        return boolValue(deviceId, "color_sampling_true_color", false, stored);
    }
    void setTrueColor(const std::string& deviceId, int32_t value) {
        writeValue(deviceId, "color_sampling_true_color", value ? 1 : 0);
    }
    bool hdr(const std::string& deviceId, bool* stored = nullptr) const {
        return boolValue(deviceId, "hdr", false, stored);
    }
    void setHdr(const std::string& deviceId, int32_t value) { writeValue(deviceId, "hdr", value ? 1 : 0); }

    // Between 0.1 and 1; 1 when unset or not finite.
    double miniWindowOpacity(const std::string& deviceId, bool* stored = nullptr) const;
    void setMiniWindowOpacity(const std::string& deviceId, double value);
    // One entry per screen name, never removed.
    std::optional<MiniWindowGeometry> miniWindowGeometry(const std::string& deviceId,
                                                         const std::string& screenName) const;
    bool setMiniWindowGeometry(const std::string& deviceId, const std::string& screenName,
                               const MiniWindowGeometry& geometry);

    int32_t showSuspendedBall(const std::string& deviceId, bool* stored = nullptr) const {
        return intValue(deviceId, "show_supended_ball", 1, stored);
    }
    void setShowSuspendedBall(const std::string& deviceId, int32_t value) {
        writeValue(deviceId, "show_supended_ball", value);
    }
    SuspendBallState suspendBallState(const std::string& deviceId) const;
    void setSuspendBallState(const std::string& deviceId, const SuspendBallState& state);

    // Migrated once from the legacy flags when "mouse_mode" is missing or
    // not a valid mode; the legacy flags are kept in step.
    MouseMode mouseMode(const std::string& deviceId);
    void setMouseMode(const std::string& deviceId, MouseMode mode);

    bool viewingToolbarVisible(const std::string& deviceId, bool* stored = nullptr) const;
    void setViewingToolbarVisible(const std::string& deviceId, bool visible);
    bool setInternationalConnectPromptShown(const std::string& deviceId, bool shown);
    bool internationalConnectPromptShown(const std::string& deviceId) const {
        return boolValue(deviceId, "international_connect_prompt_shown", false);
    }

    int32_t showNetworkStatus(const std::string& deviceId) const { return intValue(deviceId, "show_network_status", 1); }
    void setShowNetworkStatus(const std::string& deviceId, int32_t value) {
        writeValue(deviceId, "show_network_status", value);
    }
    int32_t adaptMode(const std::string& deviceId) const { return intValue(deviceId, "adaptmode", 1); }
    void setAdaptMode(const std::string& deviceId, int32_t value) { writeValue(deviceId, "adaptmode", value); }
    bool openedBefore(const std::string& deviceId, bool* stored = nullptr) const {
        return boolValue(deviceId, "open_before", false, stored);
    }
    void setOpenedBefore(const std::string& deviceId, bool value) { setBool(deviceId, "open_before", value); }
    int32_t responseMyShortKey(const std::string& deviceId) const {
        return intValue(deviceId, "response_my_short_key", 0);
    }
    void setResponseMyShortKey(const std::string& deviceId, int32_t value) {
        writeValue(deviceId, "response_my_short_key", value);
    }
    bool microphoneSwitch(const std::string& deviceId) const { return boolValue(deviceId, "microphone_switch", false); }
    void setMicrophoneSwitch(const std::string& deviceId, bool value) { setBool(deviceId, "microphone_switch", value); }
    bool privacyScreensaverConfigured(const std::string& deviceId) const {
        return boolValue(deviceId, "privacy_screensaver_configured", false);
    }
    void setPrivacyScreensaverConfigured(const std::string& deviceId, bool value) {
        writeValue(deviceId, "privacy_screensaver_configured", value ? 1 : 0);
    }
    bool noDiskControlTurnoffConfirm(const std::string& deviceId) const {
        return boolValue(deviceId, "no_disk_control_turnoff_confirm_flag", false);
    }
    void setNoDiskControlTurnoffConfirm(const std::string& deviceId, bool value) {
        setBool(deviceId, "no_disk_control_turnoff_confirm_flag", value);
    }
    bool microphoneGuide() const { return boolValue("microphone", "guide", false); }
    void setMicrophoneGuide(bool value) { setBool("microphone", "guide", value); }
    std::string controlledRemindUpdateVersion(const std::string& deviceId) const;
    void setControlledRemindUpdateVersion(const std::string& deviceId, const std::string& version);

    // Integer switches of callers' own keys: set when present and not 0.
    bool readBool(const std::string& deviceId, const std::string& key) const {
        return intValue(deviceId, key, 0) != 0;
    }
    void writeValue(const std::string& deviceId, const std::string& key, int32_t value);
    int32_t intValue(const std::string& deviceId, const std::string& key, int32_t fallback,
                     bool* stored = nullptr) const;
    bool boolValue(const std::string& deviceId, const std::string& key, bool fallback, bool* stored = nullptr) const;
    double doubleValue(const std::string& deviceId, const std::string& key, double fallback,
                       bool* stored = nullptr) const;
    int64_t int64Value(const std::string& group, const std::string& key, int64_t fallback,
                       bool* stored = nullptr) const;
    void setBool(const std::string& deviceId, const std::string& key, bool value);

    std::optional<std::vector<std::string>> deviceToolOrder(const std::string& deviceId) const;
    bool setDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools);
    bool removeDeviceToolOrder(const std::string& deviceId);

    // Keeps the two most recent devices.
    void setLastConnectedDevice(const std::string& deviceId);
    std::vector<std::string> lastConnectedDevices() const;
    int64_t secondScreenConnectTime(const std::string& deviceId) const {
        return int64Value("second_screen_connect_time", deviceId, 0);
    }
    void setSecondScreenConnectTime(const std::string& deviceId, int64_t value);

private:
    MouseMode migrateMouseMode(const std::string& deviceId);
    void writeMouseKeys(const std::string& deviceId, MouseMode mode);

    utils::SettingsStore* store_;
};

}  // namespace client_core::config
