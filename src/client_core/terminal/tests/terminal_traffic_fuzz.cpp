// What the device sends on the terminal stream, as the controller's
// terminal connection receives it: "TERM" frames and protocol envelopes for
// clients that have opened, are opening, and have asked something.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"

using namespace terminal_connection;
using namespace terminal_connection::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecordingClient opened, opening, asking;
    auto host = std::make_shared<FakeHost>();
    host->link->handle = 5;
    host->link->pbConnected = true;
    TerminalConnectionRegistry registry(host);
    std::string error;
    for (RecordingClient* client : {&opened, &opening, &asking}) registry.attachClient({"d", true}, client, error);
    registry.sendTerminalFrame("d", makeFrame(shared::terminal::FrameType::open, 9, "{}"), &opened, error);
    registry.sendTerminalFrame("d", makeFrame(shared::terminal::FrameType::open, 0, "{}"), &opening, error);
    registry.sendTerminalMessage("d", checkEnvRequest(3), &asking, error);
    registry.sendTerminalMessage("d", renameRequest(4, 9, "n"), &asking, error);
    // Several stream messages per input, split at a "|" byte; the first byte
    // of each may also stand for a session id the clients hold.
    std::string chunk;
    auto flush = [&] {
        if (chunk.size() >= 16 && chunk.compare(0, 4, "TERM") == 0 && (chunk[8] & 1)) chunk[8] = 9;
        host->link->deliver(chunk);
        chunk.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '|') {
            flush();
        } else {
            chunk.push_back(static_cast<char>(data[i]));
        }
    }
    flush();
    host->advance(20000);
    registry.stop();
    return 0;
}
