#pragma once

// What a controller's simple-action message asks for, read from its bytes
// without doing any of it: the module reads with this, then acts.
//
// Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace host::business::system_actions {

// Numbered as the action types of the message, which the log shows.
enum class SystemActionKind {
    Reboot = 9,
    LockSession = 10,
    ToggleKey = 11,
    PowerOff = 12,
    MuteSystem = 14,
    RestoreMute = 16,
    MutePermanent = 17,
    MuteTemporary = 18,
    SetAutoLock = 19,
};

struct SystemActionRequest {
    SystemActionKind kind = SystemActionKind::LockSession;
    // ToggleKey: whether the message named a key, the key's type and on/off
    // as the controller sent them (the module maps them to a key code).
    bool hasKeyToggle = false;
    int keyType = 0;
    int toggle = 0;
    // SetAutoLock: the value sent, 0 when none.
    int32_t autoLockValue = 0;
    bool operator==(const SystemActionRequest&) const = default;
};

// The action a serialised qz_pb::Message holding a SimpleAction asks for;
// nullopt for bytes that do not parse, another message, or an action this
// machine does not serve. `actionNumber`, when given, gets the SimpleAction's
// number whenever the bytes hold one, served or not.
std::optional<SystemActionRequest> readSystemAction(const std::uint8_t* data, std::size_t size,
                                                    std::optional<int32_t>* actionNumber = nullptr);

}  // namespace host::business::system_actions
