// Controller input commands: JSON whose "input_keys" member is JSON again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server_core/support/protocol/pb_protocol_data_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    support::protocol::InputCommand command;
    std::string error;
    if (!support::protocol::parseInputCommand(text, command, error) &&
        (!command.action.empty() || !command.keys.empty() || error.empty())) {
        __builtin_trap();  // a failure leaves the command empty and says why
    }
    std::vector<support::protocol::CombinationKey> keys;
    support::protocol::parseCombinationKeys(text, keys, error);
    return 0;
}
