#pragma once

// Decoding of one push message's "data" object into its event record, with
// the lenient value forms of the push format (a boolean or number where
// text is expected is its JSON text; 0, 1, "0", "1", "true", "false" are
// flags; decimal digit strings are integers). Every decoder throws
// std::runtime_error whose text names the field ("JSON field 'key' ...");
// they are meant for the push model, which turns the error into a parse
// failure. Pure functions; any thread.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "client_core/push/push_events.h"

namespace client_core::push {

// "device_binded", "device_unbind", "device_info_changed" and their kinds;
// Unknown for any other text.
DeviceChangeKind deviceChangeKindOf(std::string_view type);
bool isSupportedPushType(std::string_view type);

DeviceChangedEvent parseDeviceChangedEvent(const nlohmann::json& data, DeviceChangeKind kind);
DevicePreferencesChangedEvent parseDevicePreferencesChangedEvent(const nlohmann::json& data);
TerminalUpgradeEvent parseTerminalUpgradeEvent(const nlohmann::json& data);
ReleaseUpdateEvent parseReleaseUpdateEvent(const nlohmann::json& data);

// The field readers.
const nlohmann::json& requireField(const nlohmann::json& object, std::string_view key);
std::string readStringField(const nlohmann::json& value, std::string_view key);
bool readOptionalBoolField(const nlohmann::json& object, std::string_view key);
int32_t readInt32Field(const nlohmann::json& value, std::string_view key);
int64_t readOptionalInt64Field(const nlohmann::json& object, std::string_view key);

}  // namespace client_core::push
