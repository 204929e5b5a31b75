// The session model's per-device preferences: what the user last chose for
// the device, kept in the signed-in account's preference file, and the
// privacy-screen prompt flags of "security.ini".

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/model/video_model.h"
#include "utils/log/log_line.h"

namespace client_core::video {
namespace {

constexpr const char* kTag = "Client.Video";
constexpr int32_t kDefaultQuality = 4;
constexpr int32_t kDefaultFrameRate = 60;

// A store that is never open: the reads give their defaults.
config::UserDevicePreferences preferencesOf(config::ConfigStore* store) {
    return store ? store->userDevicePreferences() : config::UserDevicePreferences(nullptr);
}

}  // namespace

config::ConfigStore* VideoModel::configStore() const {
    if (config_store_) return config_store_;
    ClientCore* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

bool VideoModel::openedBefore(bool* hasValue) const {
    bool stored = false;
    const bool opened = preferencesOf(configStore()).openedBefore(device_id_, &stored) && stored;
    if (hasValue) *hasValue = stored;
    ORVO_LOG_INFO(kTag) << "video_preference_read operation=opened_before result=success opened=" << opened
                        << " has_value=" << stored;
    return opened;
}

void VideoModel::saveOpenedBefore(bool opened) {
    preferencesOf(configStore()).setOpenedBefore(device_id_, opened);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=opened_before result=requested opened=" << opened;
}

config::DeviceVideoSettings VideoModel::videoPreferences() const {
    return preferencesOf(configStore()).videoSettings(device_id_, kDefaultQuality, kDefaultFrameRate);
}

void VideoModel::saveQualityPreference(int32_t quality) {
    preferencesOf(configStore()).setQuality(device_id_, quality);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=quality result=requested quality=" << quality;
}

void VideoModel::saveCustomBitratePreference(int32_t mbps) {
    preferencesOf(configStore()).setCustomBitrate(device_id_, mbps);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=custom_bitrate result=requested bitrate_mbps=" << mbps;
}

void VideoModel::saveFrameRatePreference(int32_t fps) {
    preferencesOf(configStore()).setFrameRate(device_id_, fps);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=frame_rate result=requested fps=" << fps;
}

void VideoModel::saveResolutionPreference(int32_t width, int32_t height) {
    preferencesOf(configStore()).setResolution(device_id_, width, height);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=resolution result=requested width=" << width
                        << " height=" << height;
}

void VideoModel::saveTrueColorPreference(bool enabled) {
    preferencesOf(configStore()).setTrueColor(device_id_, enabled ? 1 : 0);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=true_color result=requested enabled=" << enabled;
}

void VideoModel::saveHdrPreference(bool enabled) {
    preferencesOf(configStore()).setHdr(device_id_, enabled ? 1 : 0);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=hdr result=requested enabled=" << enabled;
}

int32_t VideoModel::videoModePreference() const { return preferencesOf(configStore()).adaptMode(device_id_); }

void VideoModel::saveVideoModePreference(int32_t mode) {
    preferencesOf(configStore()).setAdaptMode(device_id_, mode);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=video_mode result=requested mode=" << mode;
}

int32_t VideoModel::mouseModePreference() const {
    return static_cast<int32_t>(preferencesOf(configStore()).mouseMode(device_id_));
}

void VideoModel::saveMouseModePreference(int32_t mode) {
    preferencesOf(configStore()).setMouseMode(device_id_, static_cast<config::MouseMode>(mode));
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=mouse_mode result=requested mode=" << mode;
}

bool VideoModel::viewingToolbarVisible(bool* hasValue) const {
    bool stored = false;
    const bool visible = preferencesOf(configStore()).viewingToolbarVisible(device_id_, &stored);
    if (hasValue) *hasValue = stored;
    ORVO_LOG_INFO(kTag) << "video_preference_read operation=viewing_toolbar_visible result=success visible=" << visible
                        << " has_value=" << stored;
    return visible;
}

void VideoModel::saveViewingToolbarVisible(bool visible) {
    preferencesOf(configStore()).setViewingToolbarVisible(device_id_, visible);
    ORVO_LOG_INFO(kTag) << "video_preference_write operation=viewing_toolbar_visible result=requested visible="
                        << visible;
}

bool VideoModel::viewingToolbarClosePrompt() const {
    const bool show = !preferencesOf(configStore()).readBool(device_id_, "viewing_toolbar_close_prompt");
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_hidden_tip_config result=read should_show=" << show;
    return show;
}

void VideoModel::suppressViewingToolbarClosePrompt() {
    preferencesOf(configStore()).writeValue(device_id_, "viewing_toolbar_close_prompt", 1);
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_hidden_tip_config result=requested suppressed=1";
}

bool VideoModel::readDevicePreference(const std::string& key) const {
    return preferencesOf(configStore()).readBool(device_id_, key);
}

void VideoModel::writeDevicePreference(const std::string& key, int32_t value) {
    preferencesOf(configStore()).writeValue(device_id_, key, value);
}

bool VideoModel::takePrivacyScreenPromptDue() {
    config::ConfigStore* store = configStore();
    if (!store) return false;
    config::PrivacyScreenPromptStore prompts = store->privacyScreenPrompts();
    if (!prompts.markConnectionSeen(device_id_)) return false;
    return !prompts.isSuppressed(device_id_);
}

void VideoModel::suppressPrivacyScreenPrompt() {
    if (config::ConfigStore* store = configStore()) store->privacyScreenPrompts().setSuppressed(device_id_, true);
}

}  // namespace client_core::video
