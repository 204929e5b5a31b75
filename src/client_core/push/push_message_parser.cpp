#include "client_core/push/push_message_parser.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"

namespace client_core::push {
namespace {

using utils::json::ReadMode;

constexpr int32_t kCloudWindowsPlatform = 51;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// "JSON value ..." becomes "JSON field 'key' ..."; other texts stay.
[[noreturn]] void failQualified(std::string_view key, const std::string& error) {
    static constexpr std::string_view kPrefix = "JSON value";
    if (error.compare(0, kPrefix.size(), kPrefix) == 0) {
        fail("JSON field '" + std::string(key) + "'" + error.substr(kPrefix.size()));
    }
    fail(error);
}

int64_t readInteger(const nlohmann::json& value, std::string_view key) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    int64_t out = 0;
    std::string error;
    if (!utils::json::readInt64(value, out, error, ReadMode::Lenient)) failQualified(key, error);
    return out;
}

int32_t knownPlatformOr0(int32_t platform) {
    switch (platform) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case kCloudWindowsPlatform: return platform;
        default: return 0;
    }
}

std::string optionalText(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = utils::json::findNonNull(object, key);
    return value ? readStringField(*value, key) : std::string();
}

const nlohmann::json& requireKind(const nlohmann::json& object, std::string_view key, bool array) {
    const nlohmann::json& value = requireField(object, key);
    if (array ? !value.is_array() : !value.is_object()) {
        fail("JSON field '" + std::string(key) + (array ? "' is not an array" : "' is not an object"));
    }
    return value;
}

ParticipantInfo parseParticipant(const nlohmann::json& item) {
    if (!item.is_object()) fail("participants_info item is not an object");
    ParticipantInfo participant;
    participant.alias = readStringField(requireField(item, "alias"), "alias");
    participant.clientId = readStringField(requireField(item, "client_id"), "client_id");
    participant.deviceId = optionalText(item, "device_id");
    if (const nlohmann::json* platform = utils::json::findNonNull(item, "platform")) {
        participant.platform = knownPlatformOr0(readInt32Field(*platform, "platform"));
    }
    if (const nlohmann::json* join = utils::json::findNonNull(item, "user_join_type")) {
        participant.userJoinType = readInt32Field(*join, "user_join_type");
    }
    if (const nlohmann::json* time = utils::json::findNonNull(item, "controlled_time")) {
        participant.controlledTime = readInt32Field(*time, "controlled_time");
    }
    if (const nlohmann::json* appFlag = utils::json::findObject(item, "app_flag")) {
        participant.controlMode = optionalText(*appFlag, "control_mode");
    }
    return participant;
}

}  // namespace

DeviceChangeKind deviceChangeKindOf(std::string_view type) {
    if (type == "device_binded") return DeviceChangeKind::Bound;
    if (type == "device_unbind") return DeviceChangeKind::Unbound;
    if (type == "device_info_changed") return DeviceChangeKind::InfoChanged;
    return DeviceChangeKind::Unknown;
}

bool isSupportedPushType(std::string_view type) {
    return deviceChangeKindOf(type) != DeviceChangeKind::Unknown || type == "device_preferences_changed" ||
           type == "terminal_upgrade" || type == "fetch_release_update";
}

const nlohmann::json& requireField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = utils::json::findNonNull(object, key);
    if (!value) fail("JSON field '" + std::string(key) + "' is missing or null");
    return *value;
}

std::string readStringField(const nlohmann::json& value, std::string_view key) {
    std::string out;
    std::string error;
    if (!utils::json::readString(value, out, error, ReadMode::Lenient)) {
        fail("JSON field '" + std::string(key) + "' is not a string");
    }
    return out;
}

bool readOptionalBoolField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = utils::json::findNonNull(object, key);
    if (!value) return false;
    bool out = false;
    std::string error;
    if (!utils::json::readBool(*value, out, error, ReadMode::Lenient)) {
        fail("JSON field '" + std::string(key) + "' cannot be converted to a boolean");
    }
    return out;
}

int32_t readInt32Field(const nlohmann::json& value, std::string_view key) {
    const int64_t wide = readInteger(value, key);
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        failQualified(key, "JSON value is outside the target integer range");
    }
    return static_cast<int32_t>(wide);
}

int64_t readOptionalInt64Field(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = utils::json::findNonNull(object, key);
    return value ? readInteger(*value, key) : 0;
}

DeviceChangedEvent parseDeviceChangedEvent(const nlohmann::json& data, DeviceChangeKind kind) {
    DeviceChangedEvent event;
    event.changeKind = kind;
    event.deviceId = readStringField(requireField(data, "device_id"), "device_id");
    event.status = optionalText(data, "status");
    event.alias = optionalText(data, "alias");
    event.wallpaperUrl = optionalText(data, "wallpaper_url");
    if (const nlohmann::json* platform = utils::json::findNonNull(data, "platform")) {
        event.platform = knownPlatformOr0(readInt32Field(*platform, "platform"));
    }
    event.versionName = optionalText(data, "version_name");
    if (utils::json::containsNonNull(data, "support_wol")) event.supportWol = readOptionalBoolField(data, "support_wol");
    if (utils::json::containsNonNull(data, "controllable")) {
        event.controllable = readOptionalBoolField(data, "controllable");
    }
    if (utils::json::containsNonNull(data, "controlled_support")) {
        event.controlledSupport = readOptionalBoolField(data, "controlled_support");
    }
    event.updateStartedAt = readOptionalInt64Field(data, "update_started_at");
    if (event.platform == kCloudWindowsPlatform) event.controllable = true;
    if (const nlohmann::json* participants = utils::json::findArray(data, "participants_info")) {
        for (const nlohmann::json& item : *participants) event.participants.push_back(parseParticipant(item));
    }
    return event;
}

DevicePreferencesChangedEvent parseDevicePreferencesChangedEvent(const nlohmann::json& data) {
    DevicePreferencesChangedEvent event;
    event.deviceId = readStringField(requireField(data, "device_id"), "device_id");
    const nlohmann::json& preferences = requireKind(data, "device_preferences", false);
    const nlohmann::json& tools = requireKind(preferences, "tools", false);
    const nlohmann::json& sequence = requireKind(tools, "sequence", true);
    for (const nlohmann::json& item : sequence) {
        if (!item.is_string()) fail("JSON field 'sequence' contains a non-string item");
        event.sequence.push_back(item.get<std::string>());
    }
    return event;
}

TerminalUpgradeEvent parseTerminalUpgradeEvent(const nlohmann::json& data) {
    TerminalUpgradeEvent event;
    event.type = readStringField(requireField(data, "type"), "type");
    if (event.type != "silent_upgrade") return event;
    const nlohmann::json* participants = utils::json::findArray(data, "participants_info");
    event.hasParticipantsInfo = participants != nullptr;
    if (!participants) return event;
    event.serverId = readStringField(requireField(data, "server_id"), "server_id");
    if (const nlohmann::json* result = utils::json::findNonNull(data, "result")) {
        event.result = readInt32Field(*result, "result");
    }
    for (const nlohmann::json& item : *participants) {
        if (!item.is_object()) fail("participants_info item is not an object");
        ParticipantInfo participant;
        participant.clientId = optionalText(item, "client_id");
        event.participants.push_back(std::move(participant));
    }
    return event;
}

ReleaseUpdateEvent parseReleaseUpdateEvent(const nlohmann::json& data) {
    ReleaseUpdateEvent event;
    if (utils::json::contains(data, "type")) event.triggerType = readInt32Field(requireField(data, "type"), "type");
    if (utils::json::contains(data, "scene")) event.scene = readStringField(requireField(data, "scene"), "scene");
    if (utils::json::contains(data, "extra")) event.extra = readStringField(requireField(data, "extra"), "extra");
    return event;
}

}  // namespace client_core::push
