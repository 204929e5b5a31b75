// What local terminal clients (orvo-cli, the terminal window) send through
// the controller's terminal connection, mixed with the device's answers:
// each input is a series of steps split at "|". A step's first byte picks
// one of three clients (two of them sharing the device's access) and
// whether the step is the client's frame or a device answer to it; the
// second byte is the frame type, the third the session id, the rest the
// payload. Only client-to-device frames may reach the device, and the open
// request's rewrite keeps what the device reads from the payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/terminal_frame_rules.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"

using namespace terminal_connection;
using namespace terminal_connection::testing;

namespace {

void checkOpenRewrite(const std::string& payload) {
    const std::string rewritten = openWithoutUnlockPrompt(payload);
    if (answersCodeZero(rewritten) != answersCodeZero(payload)) std::abort();
    const nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    if (!value.is_object()) {
        if (rewritten != payload) std::abort();
        return;
    }
    const nlohmann::json again = nlohmann::json::parse(rewritten, nullptr, false);
    if (!again.is_object() || again.value("option", std::string()) != "none") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecordingClient clients[3];
    auto host = std::make_shared<FakeHost>();
    host->link->handle = 5;
    host->link->pbConnected = true;
    TerminalConnectionRegistry registry(host);
    std::string error;
    for (int i = 0; i < 3; ++i) registry.attachClient({"d", i != 2}, &clients[i], error);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('|', start);
        if (end == std::string::npos) end = input.size();
        const std::string step = input.substr(start, end - start);
        start = end + 1;
        if (step.size() < 3) continue;
        const auto choice = static_cast<uint8_t>(step[0]);
        shared::terminal::Frame frame;
        frame.type = static_cast<uint8_t>(step[1]);
        frame.session_id = static_cast<uint8_t>(step[2]);
        frame.payload = step.substr(3);
        if (choice & 0x80) {
            host->link->deliverFrame(frame.type, frame.session_id, frame.payload);
        } else {
            registry.sendTerminalFrame("d", frame, &clients[choice % 3], error);
        }
        if (frame.type == static_cast<uint8_t>(shared::terminal::FrameType::open)) checkOpenRewrite(frame.payload);
    }
    for (const shared::terminal::Frame& sent : host->link->sentFrames()) {
        if (!isClientToDeviceFrame(sent.type)) std::abort();
    }
    host->advance(20000);
    registry.stop();
    return 0;
}
