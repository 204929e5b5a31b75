#pragma once

// The typed events decoded from server push messages. Plain values; each is
// built for one message, published and dropped.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::push {

enum class DeviceChangeKind : int32_t { Unknown = 0, Bound = 1, Unbound = 2, InfoChanged = 3 };

struct ParticipantInfo {
    std::string clientId;
    std::string deviceId;
    std::string alias;
    std::string controlMode;
    int32_t platform = 0;
    int32_t userJoinType = 0;
    int32_t controlledTime = 0;
};

struct DeviceChangedEvent {
    DeviceChangeKind changeKind = DeviceChangeKind::Unknown;
    std::string deviceId;
    std::string alias;
    std::string status;
    int32_t platform = 1;
    std::string wallpaperUrl;
    std::string versionName;
    bool supportWol = false;
    bool controllable = true;
    bool controlledSupport = false;
    int64_t updateStartedAt = 0;
    std::vector<ParticipantInfo> participants;
};

struct DevicePreferencesChangedEvent {
    std::string deviceId;
    std::vector<std::string> sequence;  // tool ids in display order
};

struct TerminalUpgradeEvent {
    std::string type;
    std::string serverId;
    int32_t result = 0;
    bool hasParticipantsInfo = false;
    std::vector<ParticipantInfo> participants;  // clientId only
};

struct ReleaseUpdateEvent {
    int32_t triggerType = 0;
    std::string scene;
    std::string extra;
};

// Published by nothing yet; the message center listens for it.
struct MessageCenterUserPushEvent {};

struct PushParseFailedEvent {
    std::string type;  // empty when the type could not be read
    std::string payload;
    std::string reason;
};

}  // namespace client_core::push
