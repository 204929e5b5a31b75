// orvo-cli's side of a terminal connection: the request line and the framed
// payloads after it, as the bridge reads them.

#include <cstddef>
#include <cstdint>

#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"
#include "shared/terminal/terminal_frame.h"

using namespace client_ui::terminal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TerminalCommand command;
    std::optional<TerminalHostMetadata> metadata;
    QString error;
    if (parseTerminalCommand(bytes, command, metadata, error) && command.deviceId.empty()) __builtin_trap();

    TerminalPayloadBuffer buffer;
    // Fed in two pieces, as a socket may deliver it.
    buffer.append(bytes.left(bytes.size() / 2));
    while (buffer.next()) {
    }
    buffer.append(bytes.mid(bytes.size() / 2));
    while (std::optional<QByteArray> payload = buffer.next()) {
        if (payload->isEmpty() || static_cast<uint32_t>(payload->size()) > kMaxTerminalPayload) __builtin_trap();
        if (const auto binding = decodeSessionBinding(*payload); binding && binding->sessionId == 0) __builtin_trap();
        (void)shared::terminal::decodeFrame(payload->constData(), static_cast<size_t>(payload->size()));
    }
    return 0;
}
