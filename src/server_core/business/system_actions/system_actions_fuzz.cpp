// Controllers' simple-action messages through the reader the module acts on.
// Nothing is executed: each request read is only recorded. What must hold:
// a request is read only from a SimpleAction message, its fields fit its
// kind, and writing it back as a message reads back the same request.

#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "server_core/business/system_actions/system_action_reader.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace {

using host::business::system_actions::readSystemAction;
using host::business::system_actions::SystemActionKind;
using host::business::system_actions::SystemActionRequest;

std::string written(const SystemActionRequest& request) {
    qz_pb::Message message;
    qz_pb::SimpleAction* action = message.mutable_simple_action();
    action->set_action(static_cast<qz_pb::SimpleAction::ActionType>(request.kind));
    if (request.hasKeyToggle) {
        action->mutable_key_toggle()->set_key_type(static_cast<qz_pb::ActionKeyToggle::KeyType>(request.keyType));
        action->mutable_key_toggle()->set_toggle(static_cast<qz_pb::ActionKeyToggle::Toggle>(request.toggle));
    }
    if (request.autoLockValue != 0) action->set_value(static_cast<std::uint32_t>(request.autoLockValue));
    return message.SerializeAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Invalid UTF-8 in string fields is logged by the runtime on every hit.
    google::protobuf::LogSilencer quiet;
    const auto request = readSystemAction(data, size);
    if (!request) return 0;
    qz_pb::Message message;
    if (!message.ParseFromArray(data, static_cast<int>(size)) || !message.has_simple_action()) __builtin_trap();
    if (request->hasKeyToggle && request->kind != SystemActionKind::ToggleKey) __builtin_trap();
    if (request->autoLockValue != 0 && request->kind != SystemActionKind::SetAutoLock) __builtin_trap();
    const std::string again = written(*request);
    const auto reread = readSystemAction(reinterpret_cast<const std::uint8_t*>(again.data()), again.size());
    if (!reread || !(*reread == *request)) __builtin_trap();
    return 0;
}
