// What the device's terminal connection hands the session demo's terminal
// client: a series of frames, each a type byte, a 16-bit little-endian
// payload length and the payload. The client keeps every output byte in
// order, reads it onto its screen (any bytes at all: cursor moves, erases
// and scrolls stay inside the screen), and reports an accepted open only
// for an answer whose code is 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "client_core/session_demo/terminal_probe.h"

using shared::terminal::Frame;
using shared::terminal::FrameType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    session_demo::TerminalProbe probe("orvo", 7, 3);
    std::string output;
    bool accepted = false;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t type = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        const std::string payload(reinterpret_cast<const char*>(data) + at + 3, length);
        at += 3 + length;
        probe.onTerminalFrame(Frame{type, 0, 0, payload});
        if (type == static_cast<std::uint8_t>(FrameType::stdout_data)) output += payload;
        if (type == static_cast<std::uint8_t>(FrameType::open_resp)) {
            const auto answer = nlohmann::json::parse(payload, nullptr, false);
            const auto code = answer.is_object() ? answer.find("code") : answer.end();
            accepted = code != answer.end() && code->is_number_integer() && *code == 0;
        }
    }
    const auto state = probe.state();
    if (state.output != output) std::abort();
    if ((state.openCode == 0) != accepted) std::abort();
    return 0;
}
