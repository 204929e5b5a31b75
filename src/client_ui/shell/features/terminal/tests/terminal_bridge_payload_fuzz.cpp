// A payload orvo-cli sends the GUI's terminal bridge, read as the bridge
// reads it before acting: a frame it takes goes out to the device written
// again the same, a binding names a session, a request envelope is a
// terminal request once serialised and read again.

#include <cstddef>
#include <cstdint>

#include "client_core/terminal/terminal_messages.h"
#include "client_ui/shell/features/terminal/terminal_bridge_payload.h"

using namespace client_ui::terminal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const BridgePayload read = readBridgePayload(payload);
    if (const auto* frame = std::get_if<shared::terminal::Frame>(&read)) {
        std::string bytes;
        if (!shared::terminal::encodeFrame(*frame, bytes)) __builtin_trap();
        const auto again = shared::terminal::decodeFrame(bytes.data(), bytes.size());
        if (!again || again->type != frame->type || again->session_id != frame->session_id ||
            again->payload != frame->payload) {
            __builtin_trap();
        }
    } else if (const auto* binding = std::get_if<SessionBinding>(&read)) {
        if (binding->sessionId == 0) __builtin_trap();
    } else if (const auto* message = std::get_if<qz_pb::Message>(&read)) {
        const std::string bytes = message->SerializeAsString();
        qz_pb::Message again;
        if (!again.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) ||
            !shared::protocols::isTerminalRpcRequest(again)) {
            __builtin_trap();
        }
    } else if (std::get<RefusedBridgePayload>(read).reason.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
