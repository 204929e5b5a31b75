#include "server_core/business/system_actions/system_action_reader.h"

#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::system_actions {
namespace {

// The kinds share the message's numbers.
std::optional<SystemActionKind> kindOf(qz_pb::SimpleAction::ActionType type) {
    switch (type) {
        case qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM:
        case qz_pb::SimpleAction::ACTION_TYPE_SHUTDOWN_SYSTEM:
        case qz_pb::SimpleAction::ACTION_TYPE_LOCK_SYSTEM:
        case qz_pb::SimpleAction::ACTION_TYPE_KEY_TOGGLE:
        case qz_pb::SimpleAction::ACTION_TYPE_MUTE_SYSTEM:
        case qz_pb::SimpleAction::ACTION_TYPE_MUTE_RESTORE:
        case qz_pb::SimpleAction::ACTION_TYPE_MUTE_PERMANENT:
        case qz_pb::SimpleAction::ACTION_TYPE_MUTE_TEMPORARY:
        case qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK:
            return static_cast<SystemActionKind>(type);
        default:
            return std::nullopt;
    }
}

static_assert(static_cast<int>(SystemActionKind::Reboot) == qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM);
static_assert(static_cast<int>(SystemActionKind::PowerOff) == qz_pb::SimpleAction::ACTION_TYPE_SHUTDOWN_SYSTEM);
static_assert(static_cast<int>(SystemActionKind::SetAutoLock) == qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK);

}  // namespace

std::optional<SystemActionRequest> readSystemAction(const std::uint8_t* data, std::size_t size,
                                                    std::optional<int32_t>* actionNumber) {
    qz_pb::Message envelope;
    if (data == nullptr || size > static_cast<std::size_t>(INT32_MAX) ||
        !envelope.ParseFromArray(data, static_cast<int>(size)) || !envelope.has_simple_action()) {
        return std::nullopt;
    }
    const qz_pb::SimpleAction& action = envelope.simple_action();
    if (actionNumber) *actionNumber = static_cast<int32_t>(action.action());
    const std::optional<SystemActionKind> kind = kindOf(action.action());
    if (!kind) return std::nullopt;
    SystemActionRequest request;
    request.kind = *kind;
    if (*kind == SystemActionKind::ToggleKey && action.has_key_toggle()) {
        request.hasKeyToggle = true;
        request.keyType = action.key_toggle().key_type();
        request.toggle = action.key_toggle().toggle();
    }
    if (*kind == SystemActionKind::SetAutoLock && action.has_value()) {
        request.autoLockValue = static_cast<int32_t>(action.value());
    }
    return request;
}

}  // namespace host::business::system_actions
