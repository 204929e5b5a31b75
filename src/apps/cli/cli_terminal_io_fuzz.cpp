// Feeds arbitrary bytes to the terminal connection's packet buffer in two
// pieces and decodes every packet it yields, as the remote terminal
// commands do with what the GUI client relays.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli_terminal_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    cli::TerminalPacketBuffer buffer;
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    buffer.append(std::string_view(bytes).substr(0, split));
    for (int round = 0; round < 2; ++round) {
        while (auto payload = buffer.takePayload()) {
            if (payload->empty() || payload->size() > cli::kMaxTerminalPacket) std::abort();
            const cli::TerminalPacket packet = cli::decodeTerminalPacket(*payload);
            if (const auto* frame = std::get_if<shared::terminal::Frame>(&packet)) {
                if (frame->type == 5 || frame->type == 6 || frame->type == 8) continue;  // would write to the console
            }
        }
        buffer.append(std::string_view(bytes).substr(split));
    }
    // The payload itself as one packet, and as a session list.
    cli::decodeTerminalPacket(bytes);
    const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    std::vector<cli::TerminalSessionItem> items;
    std::string error;
    if (!value.is_discarded()) cli::parseTerminalSessions(value, items, error);
    return 0;
}
