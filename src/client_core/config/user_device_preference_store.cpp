#include "client_core/config/user_device_preference_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "client_core/config/preference_facades.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"

namespace client_core::config {
namespace {

constexpr const char* kTag = "Client.Config";
constexpr const char* kToolOrderKey = "device_tool_order_v1";
constexpr const char* kRecentGroup = "deviceslatest";
constexpr const char* kGeometryPrefix = "mini_window_geometry/";
// One entry per screen name a device's mini window was placed on; a count
// past it (a damaged file) would make each look-up walk billions of keys.
constexpr int32_t kMostGeometryEntries = 256;
constexpr const char* kInternationalPrompt = "international_connect_prompt_shown";
constexpr size_t kRecentDevicesKept = 2;

const char* source(bool stored) { return stored ? "saved" : "default"; }

double clampOpacity(double value) { return std::isfinite(value) ? std::clamp(value, 0.1, 1.0) : 1.0; }

std::string geometryKey(int32_t index, const char* field) {
    return kGeometryPrefix + std::to_string(index) + "/" + field;
}

}  // namespace

bool migrateQualityLevel(int32_t& quality, int32_t& customBitrateMbps) {
    if (quality != 1) return false;
    quality = 5;
    customBitrateMbps = 1;
    return true;
}

int32_t snapCustomBitrate(int32_t mbps) {
    if (mbps <= 20) return mbps;
    if (mbps <= 100) return mbps / 5 * 5;
    if (mbps <= 200) return mbps / 10 * 10;
    if (mbps <= 400) return mbps / 50 * 50;
    return mbps < 500 ? 400 : 500;
}

UserDevicePreferences::UserDevicePreferences(utils::SettingsStore* store) : store_(store) {
    ORVO_LOG_INFO(kTag) << "preference_store result=initialized available=" << isOpen();
}

int32_t UserDevicePreferences::intValue(const std::string& deviceId, const std::string& key, int32_t fallback,
                                        bool* stored) const {
    const auto value = isOpen() ? store_->getInt(deviceId, key) : std::nullopt;
    if (stored) *stored = value.has_value();
    return value.value_or(fallback);
}

bool UserDevicePreferences::boolValue(const std::string& deviceId, const std::string& key, bool fallback,
                                      bool* stored) const {
    const auto value = isOpen() ? store_->getBool(deviceId, key) : std::nullopt;
    if (stored) *stored = value.has_value();
    return value.value_or(fallback);
}

double UserDevicePreferences::doubleValue(const std::string& deviceId, const std::string& key, double fallback,
                                          bool* stored) const {
    const auto value = isOpen() ? store_->getDouble(deviceId, key) : std::nullopt;
    if (stored) *stored = value.has_value();
    return value.value_or(fallback);
}

int64_t UserDevicePreferences::int64Value(const std::string& group, const std::string& key, int64_t fallback,
                                          bool* stored) const {
    const auto value = isOpen() ? store_->getInt64(group, key) : std::nullopt;
    if (stored) *stored = value.has_value();
    return value.value_or(fallback);
}

void UserDevicePreferences::writeValue(const std::string& deviceId, const std::string& key, int32_t value) {
    if (isOpen()) store_->setInt(deviceId, key, value);
}

void UserDevicePreferences::setBool(const std::string& deviceId, const std::string& key, bool value) {
    if (isOpen()) store_->setBool(deviceId, key, value);
}

DeviceVideoSettings UserDevicePreferences::videoSettings(const std::string& deviceId, int32_t defaultQuality,
                                                         int32_t defaultFrameRate) const {
    DeviceVideoSettings v;
    bool qualityStored = false;
    bool fpsStored = false;
    v.quality = intValue(deviceId, "quality", defaultQuality, &qualityStored);
    v.autoQuality = intValue(deviceId, "auto_quality", 0);
    v.customBitrateMbps = intValue(deviceId, "custom_bitrate", 30);
    v.frameRate = intValue(deviceId, "frame_rate", defaultFrameRate, &fpsStored);
    v.resolutionWidth = intValue(deviceId, "resolutions_width", 0, &v.widthStored);
    v.resolutionHeight = intValue(deviceId, "resolutions_height", 0, &v.heightStored);
    v.trueColor = trueColor(deviceId, &v.trueColorStored);
    v.hdr = hdr(deviceId, &v.hdrStored);
    ORVO_LOG_INFO(kTag) << "preference_store_read operation=video result=success device_present=" << !deviceId.empty()
                        << " quality=" << v.quality << " auto_quality=" << v.autoQuality
                        << " bitrate_mbps=" << v.customBitrateMbps << " fps=" << v.frameRate
                        << " quality_source=" << source(qualityStored) << " fps_source=" << source(fpsStored)
                        << " resolution_width=" << v.resolutionWidth << " resolution_height=" << v.resolutionHeight
                        << " true_color=" << v.trueColor << " hdr=" << v.hdr;
    return v;
}

void UserDevicePreferences::setVideoSettings(const std::string& deviceId, const DeviceVideoSettings& v) {
    ORVO_LOG_INFO(kTag) << "preference_store_write operation=video result=requested device_present="
                        << !deviceId.empty() << " quality=" << v.quality << " auto_quality=" << v.autoQuality
                        << " bitrate_mbps=" << v.customBitrateMbps << " fps=" << v.frameRate
                        << " resolution_width=" << v.resolutionWidth << " resolution_height=" << v.resolutionHeight
                        << " true_color=" << v.trueColor << " hdr=" << v.hdr;
    writeValue(deviceId, "quality", v.quality);
    writeValue(deviceId, "auto_quality", v.autoQuality);
    writeValue(deviceId, "custom_bitrate", v.customBitrateMbps);
    writeValue(deviceId, "frame_rate", v.frameRate);
    if (v.widthStored) writeValue(deviceId, "resolutions_width", v.resolutionWidth);
    if (v.heightStored) writeValue(deviceId, "resolutions_height", v.resolutionHeight);
    if (v.trueColorStored) writeValue(deviceId, "color_sampling_true_color", v.trueColor ? 1 : 0);
    if (v.hdrStored) writeValue(deviceId, "hdr", v.hdr ? 1 : 0);
}

void UserDevicePreferences::setResolution(const std::string& deviceId, int32_t width, int32_t height) {
    writeValue(deviceId, "resolutions_width", width);
    writeValue(deviceId, "resolutions_height", height);
}

double UserDevicePreferences::miniWindowOpacity(const std::string& deviceId, bool* stored) const {
    return clampOpacity(doubleValue(deviceId, "mini_window_opacity", 1.0, stored));
}

void UserDevicePreferences::setMiniWindowOpacity(const std::string& deviceId, double value) {
    if (isOpen()) store_->setDouble(deviceId, "mini_window_opacity", clampOpacity(value));
}

std::optional<MiniWindowGeometry> UserDevicePreferences::miniWindowGeometry(const std::string& deviceId,
                                                                           const std::string& screenName) const {
    if (!isOpen() || deviceId.empty() || screenName.empty()) return std::nullopt;
    bool counted = false;
    const int32_t count = std::clamp(intValue(deviceId, std::string(kGeometryPrefix) + "count", 0, &counted), 0,
                                     kMostGeometryEntries);
    if (!counted) return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        if (store_->getString(deviceId, geometryKey(i, "screen_name")) != screenName) continue;
        MiniWindowGeometry g;
        g.x = intValue(deviceId, geometryKey(i, "x"), 0);
        g.y = intValue(deviceId, geometryKey(i, "y"), 0);
        g.width = intValue(deviceId, geometryKey(i, "width"), 0);
        g.height = intValue(deviceId, geometryKey(i, "height"), 0);
        g.pinned = boolValue(deviceId, geometryKey(i, "pinned"), false);
        return g;
    }
    return std::nullopt;
}

bool UserDevicePreferences::setMiniWindowGeometry(const std::string& deviceId, const std::string& screenName,
                                                  const MiniWindowGeometry& g) {
    if (!isOpen() || deviceId.empty() || screenName.empty()) return false;
    const std::string countKey = std::string(kGeometryPrefix) + "count";
    const int32_t count = std::clamp(intValue(deviceId, countKey, 0), 0, kMostGeometryEntries);
    int32_t index = 0;
    while (index < count && store_->getString(deviceId, geometryKey(index, "screen_name")) != screenName) ++index;
    if (index == kMostGeometryEntries) {
        ORVO_LOG_WARN(kTag) << "preference_store_write operation=mini_window_geometry result=refused reason=too_many_entries";
        return false;
    }
    if (index == count) writeValue(deviceId, countKey, count + 1);
    store_->setString(deviceId, geometryKey(index, "screen_name"), screenName);
    writeValue(deviceId, geometryKey(index, "x"), g.x);
    writeValue(deviceId, geometryKey(index, "y"), g.y);
    writeValue(deviceId, geometryKey(index, "width"), g.width);
    writeValue(deviceId, geometryKey(index, "height"), g.height);
    store_->setBool(deviceId, geometryKey(index, "pinned"), g.pinned);
    return true;
}

SuspendBallState UserDevicePreferences::suspendBallState(const std::string& deviceId) const {
    SuspendBallState s;
    s.collapseState = intValue(deviceId, "suspend_ball_collapse_state", 0, &s.collapseStateStored);
    s.xPercent = doubleValue(deviceId, "suspend_ball_x_percent", 0, &s.xPercentStored);
    s.yPercent = doubleValue(deviceId, "suspend_ball_y_percent", 0, &s.yPercentStored);
    return s;
}

void UserDevicePreferences::setSuspendBallState(const std::string& deviceId, const SuspendBallState& state) {
    if (!isOpen()) return;
    store_->setInt(deviceId, "suspend_ball_collapse_state", state.collapseState);
    store_->setDouble(deviceId, "suspend_ball_x_percent", state.xPercent);
    store_->setDouble(deviceId, "suspend_ball_y_percent", state.yPercent);
}

MouseMode UserDevicePreferences::mouseMode(const std::string& deviceId) {
    if (!isOpen()) return MouseMode::SmartMouse;
    const auto stored = store_->getString(deviceId, "mouse_mode");
    if (stored && !stored->empty()) {
        const auto mode = parsePlainInt32(*stored);
        if (mode && *mode >= 0 && *mode <= 2) {
            ORVO_LOG_INFO(kTag) << "mouse_mode_read result=success source=canonical mode=" << *mode
                                << " device_present=" << !deviceId.empty();
            return static_cast<MouseMode>(*mode);
        }
    }
    if (stored) {
        ORVO_LOG_WARN(kTag) << "mouse_mode_migration result=fallback reason=invalid_canonical value=" << *stored;
    }
    return migrateMouseMode(deviceId);
}

MouseMode UserDevicePreferences::migrateMouseMode(const std::string& deviceId) {
    int present = 0;
    int setCount = 0;
    bool flags[3] = {};
    const char* keys[3] = {"smart_mouse", "controlled_mouse", "master_mouse"};
    for (int i = 0; i < 3; ++i) {
        const auto text = store_->getString(deviceId, keys[i]);
        if (!text) continue;
        ++present;
        const auto value = parsePlainInt32(*text);
        if (!value) {
            ORVO_LOG_WARN(kTag) << "mouse_mode_migration result=fallback reason=invalid_legacy key=" << keys[i]
                                << " value=" << *text;
        }
        flags[i] = value == 1;
        setCount += flags[i] ? 1 : 0;
    }
    if (setCount > 1) ORVO_LOG_WARN(kTag) << "mouse_mode_migration result=fallback reason=conflicting_legacy_flags";
    MouseMode mode = MouseMode::SmartMouse;
    if (!flags[0] && flags[1]) mode = MouseMode::ControlledMouse;
    if (!flags[0] && !flags[1] && flags[2]) mode = MouseMode::MasterMouse;
    writeMouseKeys(deviceId, mode);
    ORVO_LOG_INFO(kTag) << "mouse_mode_migration result=success mode=" << static_cast<int32_t>(mode)
                        << " legacy_value_count=" << present << " device_present=" << !deviceId.empty();
    return mode;
}

void UserDevicePreferences::writeMouseKeys(const std::string& deviceId, MouseMode mode) {
    writeValue(deviceId, "mouse_mode", static_cast<int32_t>(mode));
    writeValue(deviceId, "smart_mouse", mode == MouseMode::SmartMouse ? 1 : 0);
    writeValue(deviceId, "master_mouse", mode == MouseMode::MasterMouse ? 1 : 0);
    writeValue(deviceId, "controlled_mouse", mode == MouseMode::ControlledMouse ? 1 : 0);
}

void UserDevicePreferences::setMouseMode(const std::string& deviceId, MouseMode mode) {
    const int32_t value = static_cast<int32_t>(mode);
    if (value < 0 || value > 2) mode = MouseMode::SmartMouse;
    writeMouseKeys(deviceId, mode);
    ORVO_LOG_INFO(kTag) << "mouse_mode_write result=requested mode=" << static_cast<int32_t>(mode)
                        << " device_present=" << !deviceId.empty();
}

bool UserDevicePreferences::viewingToolbarVisible(const std::string& deviceId, bool* stored) const {
    if (!isOpen() || deviceId.empty()) {
        if (stored) *stored = false;
        ORVO_LOG_WARN(kTag) << "preference_store_read operation=viewing_toolbar_visible result=degraded device_present="
                            << !deviceId.empty() << " available=" << isOpen() << " visible=1";
        return true;
    }
    bool has = false;
    const bool visible = boolValue(deviceId, "viewing_toolbar_visible", true, &has);
    if (stored) *stored = has;
    ORVO_LOG_INFO(kTag) << "preference_store_read operation=viewing_toolbar_visible result=success device_present=1"
                        << " visible=" << visible << " has_value=" << has;
    return visible;
}

void UserDevicePreferences::setViewingToolbarVisible(const std::string& deviceId, bool visible) {
    if (!isOpen() || deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "preference_store_write operation=viewing_toolbar_visible result=skipped device_present="
                            << !deviceId.empty() << " available=" << isOpen() << " visible=" << visible;
        return;
    }
    store_->setBool(deviceId, "viewing_toolbar_visible", visible);
    if (store_->getBool(deviceId, "viewing_toolbar_visible") == visible) {
        ORVO_LOG_INFO(kTag) << "preference_store_write operation=viewing_toolbar_visible result=success device_present=1"
                            << " visible=" << visible;
    } else {
        ORVO_LOG_WARN(kTag) << "preference_store_write operation=viewing_toolbar_visible result=failed device_present=1"
                            << " visible=" << visible;
    }
}

bool UserDevicePreferences::setInternationalConnectPromptShown(const std::string& deviceId, bool shown) {
    if (!isOpen() || deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "international_connect_prompt_history result=failed "
                               "reason=store_unavailable_or_device_missing device_present="
                            << !deviceId.empty() << " store_available=" << isOpen();
        return false;
    }
    auto transaction = store_->beginTransaction();
    if (!transaction) {
        ORVO_LOG_WARN(kTag) << "international_connect_prompt_history result=failed reason=transaction_unavailable";
        return false;
    }
    transaction->setBool(deviceId, kInternationalPrompt, shown);
    if (!transaction->commit()) {
        ORVO_LOG_WARN(kTag) << "international_connect_prompt_history result=failed reason=commit_failed shown=" << shown;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "international_connect_prompt_history result=success shown=" << shown;
    return true;
}

std::string UserDevicePreferences::controlledRemindUpdateVersion(const std::string& deviceId) const {
    return isOpen() ? store_->getString(deviceId, "controlled_remind_update_version").value_or(std::string()) : "";
}

void UserDevicePreferences::setControlledRemindUpdateVersion(const std::string& deviceId, const std::string& version) {
    if (isOpen()) store_->setString(deviceId, "controlled_remind_update_version", version);
}

std::optional<std::vector<std::string>> UserDevicePreferences::deviceToolOrder(const std::string& deviceId) const {
    if (!isOpen() || deviceId.empty()) return std::nullopt;
    const auto stored = store_->getString(deviceId, kToolOrderKey);
    if (!stored) return std::nullopt;
    std::string decoded;
    if (!utils::string::base64Decode(*stored, decoded)) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_read result=failed reason=invalid_base64 value_chars="
                            << stored->size();
        return std::nullopt;
    }
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseValue(decoded, root, error)) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_read result=failed reason=invalid_json value_chars="
                            << decoded.size();
        return std::nullopt;
    }
    if (!root.is_array()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_read result=failed reason=unexpected_root_type value_chars="
                            << decoded.size();
        return std::nullopt;
    }
    std::vector<std::string> tools;
    for (size_t i = 0; i < root.size(); ++i) {
        if (!root[i].is_string()) {
            ORVO_LOG_WARN(kTag) << "device_tool_order_cache_read result=failed reason=unexpected_item_type item_index="
                                << i << " item_count=" << root.size();
            return std::nullopt;
        }
        tools.push_back(root[i].get<std::string>());
    }
    return tools;
}

bool UserDevicePreferences::setDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools) {
    if (!isOpen() || deviceId.empty()) return false;
    std::string text;
    try {
        text = nlohmann::json(tools).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // A tool id that is not UTF-8 cannot be written as JSON.
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_write result=failed reason=invalid_utf8";
        return false;
    }
    auto transaction = store_->beginTransaction();
    if (!transaction) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_write result=failed reason=transaction_unavailable";
        return false;
    }
    transaction->setString(deviceId, kToolOrderKey, utils::string::base64Encode(text, true));
    if (!transaction->commit()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_write result=failed reason=commit_failed";
        return false;
    }
    return true;
}

bool UserDevicePreferences::removeDeviceToolOrder(const std::string& deviceId) {
    if (!isOpen() || deviceId.empty()) return false;
    auto transaction = store_->beginTransaction();
    if (!transaction) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_remove result=failed reason=transaction_unavailable";
        return false;
    }
    transaction->remove(deviceId, kToolOrderKey);
    if (!transaction->commit()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache_remove result=failed reason=commit_failed";
        return false;
    }
    return true;
}

void UserDevicePreferences::setLastConnectedDevice(const std::string& deviceId) {
    if (!isOpen()) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    store_->setInt64(kRecentGroup, deviceId, now);
    std::vector<std::pair<int64_t, std::string>> entries;
    for (const std::string& key : store_->childKeys(kRecentGroup)) {
        entries.emplace_back(store_->getInt64(kRecentGroup, key).value_or(0), key);
    }
    std::sort(entries.begin(), entries.end());
    for (size_t i = 0; i + kRecentDevicesKept < entries.size(); ++i) store_->remove(kRecentGroup, entries[i].second);
    ORVO_LOG_INFO(kTag) << "preference_store_write operation=last_connected_device result=success retained_count="
                        << std::min(entries.size(), kRecentDevicesKept) << " device_present=" << !deviceId.empty();
}

std::vector<std::string> UserDevicePreferences::lastConnectedDevices() const {
    return isOpen() ? store_->childKeys(kRecentGroup) : std::vector<std::string>();
}

void UserDevicePreferences::setSecondScreenConnectTime(const std::string& deviceId, int64_t value) {
    if (isOpen()) store_->setInt64("second_screen_connect_time", deviceId, value);
}

}  // namespace client_core::config
