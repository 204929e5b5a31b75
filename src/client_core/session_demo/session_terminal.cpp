// The session's remote terminal: a small terminal client on the device's
// terminal connection opens a tmux terminal on the controlled side, types a
// command into it and sees its output.

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/session_demo/demo_steps.h"
#include "client_core/session_demo/session_demo.h"
#include "client_core/session_demo/terminal_probe.h"
#include "client_core/terminal/terminal_connection_registry.h"

namespace session_demo {
namespace {

using shared::terminal::Frame;
using shared::terminal::FrameType;

constexpr int kCols = 100;
constexpr int kRows = 30;

Frame frame(FrameType type, std::string payload) { return Frame{static_cast<uint8_t>(type), 0, 0, std::move(payload)}; }

// Printable in a key=value field: blanks and control bytes become '_'.
std::string fieldText(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    }
    return text.substr(0, 80);
}

}  // namespace

bool SessionDemo::openTerminal() {
    if (options_.terminalFile.empty()) return true;
    terminal_connection::TerminalConnectionRegistry& registry = *core_->modelContext()->terminalConnections();
    // The marker is awaited on the screen, not in the bytes: a redraw (the
    // visible window and this client resizing the session in turn) may
    // split the typed line with an erase in the middle of the marker.
    TerminalProbe probe(options_.terminalMarker, kCols, kRows);
    // GUI thread: sends one frame; false with the connection's reason.
    const auto send = [&](const Frame& f, std::string& error) {
        return gui_.run([&] { return !probe.gone() && registry.sendTerminalFrame(deviceId_, f, &probe, error); });
    };
    std::string error;
    const int attached = gui_.run([&] { return registry.attachClient({deviceId_, false}, &probe, error); });
    std::string failure;
    if (attached != terminal_connection::TerminalConnectionRegistry::kAttached) {
        failure = "reason=attach code=" + std::to_string(attached) + " error=" + fieldText(error);
    } else if (!pollFor([&] { return probe.state().ready || !probe.state().closed.empty(); }, options_.stepTimeout) ||
               !probe.state().ready) {
        failure = "reason=not_ready closed=" + fieldText(probe.state().closed);
    } else if (!send(frame(FrameType::open,
                           nlohmann::json{{"cols", kCols}, {"rows", kRows}, {"option", "verify"}}.dump()),
                     error)) {
        failure = "reason=open_not_sent error=" + fieldText(error);
    } else if (!pollFor([&] { return probe.state().openCode.has_value(); }, options_.stepTimeout) ||
               *probe.state().openCode != 0) {
        const auto code = probe.state().openCode;
        failure = "reason=open_refused code=" + std::to_string(code.value_or(-1)) +
                  " closed=" + fieldText(probe.state().closed);
    } else if (!send(frame(FrameType::stdin_data,
                           "echo " + options_.terminalMarker + " > " + options_.terminalFile + "\n"),
                     error)) {
        failure = "reason=input_not_sent error=" + fieldText(error);
    } else if (!pollFor([&] { return probe.state().awaitedShown; }, options_.stepTimeout)) {
        const TerminalProbe::State state = probe.state();
        failure = "reason=no_output output_bytes=" + std::to_string(state.output.size()) +
                  " cursor_line=" + fieldText(state.cursorLine);
    }
    const bool checked = failure.empty() && runCheck("terminal");
    // The shell ends, and with it the terminal session on the device.
    bool exited = false;
    if (failure.empty() && send(frame(FrameType::stdin_data, "exit\n"), error)) {
        exited = pollFor([&] { return probe.state().exited; }, options_.stepTimeout);
    }
    gui_.run([&] {
        if (!probe.gone()) registry.detachClient(deviceId_, &probe);
        return 0;
    });
    const bool ok = failure.empty() && checked;
    // Whether the marker also stood whole in the bytes: "no" when only a
    // reader of the screen could find it.
    const bool inBytes = probe.state().output.find(options_.terminalMarker) != std::string::npos;
    report("terminal", ok,
           failure.empty() ? "output=seen in_bytes=" + std::string(inBytes ? "yes" : "no") +
                                 " exited=" + std::string(exited ? "yes " : "no ") + checkField("terminal", checked)
                           : failure);
    return ok;
}

}  // namespace session_demo
