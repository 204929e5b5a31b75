#include "client_ui/shell/features/terminal/terminal_bridge_payload.h"

#include "client_core/terminal/terminal_messages.h"

namespace client_ui::terminal {

BridgePayload readBridgePayload(const QByteArray& payload) {
    if (payload.startsWith("TERM")) {
        std::optional<shared::terminal::Frame> frame =
            shared::terminal::decodeFrame(payload.constData(), static_cast<std::size_t>(payload.size()));
        // Byte 4 is the frame version; only version 1 is spoken.
        if (!frame || payload[4] != 1) return RefusedBridgePayload{QStringLiteral("Invalid terminal frame")};
        return std::move(*frame);
    }
    if (payload.startsWith("TLOC")) {
        std::optional<SessionBinding> binding = decodeSessionBinding(payload);
        if (!binding) return RefusedBridgePayload{QStringLiteral("Invalid terminal host session binding")};
        return std::move(*binding);
    }
    qz_pb::Message message;
    if (!message.ParseFromArray(payload.constData(), payload.size()) ||
        !shared::protocols::isTerminalRpcRequest(message)) {
        return RefusedBridgePayload{QStringLiteral("Invalid terminal message")};
    }
    return message;
}

}  // namespace client_ui::terminal
