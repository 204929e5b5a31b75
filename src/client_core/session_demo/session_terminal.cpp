// The session's remote terminal: a small terminal client on the device's
// terminal connection opens a tmux terminal on the controlled side, types a
// command into it and sees its output.

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/session_demo/demo_steps.h"
#include "client_core/session_demo/session_demo.h"
#include "client_core/terminal/terminal_connection_registry.h"

namespace session_demo {
namespace {

using shared::terminal::Frame;
using shared::terminal::FrameType;

// What the device's terminal connection told this client. The callbacks run
// on the GUI thread; the step reads the state from its own thread.
class TerminalProbe final : public terminal_connection::TerminalAttachClient {
public:
    struct State {
        bool ready = false;
        std::optional<int> openCode;  // the open answer's "code"
        std::string output;           // every stdout frame, in order
        bool exited = false;
        std::string closed;  // why the connection ended, when it did
    };

    void onTerminalReady() override { change([](State& s) { s.ready = true; }); }
    void onTerminalFrame(const Frame& frame) override {
        switch (static_cast<FrameType>(frame.type)) {
            case FrameType::open_resp: {
                const auto answer = nlohmann::json::parse(frame.payload, nullptr, false);
                const int code = answer.is_object() && answer.value("code", nlohmann::json()).is_number_integer()
                                     ? answer["code"].get<int>()
                                     : -1;
                change([&](State& s) { s.openCode = code; });
                break;
            }
            case FrameType::stdout_data: change([&](State& s) { s.output += frame.payload; }); break;
            case FrameType::exit: change([](State& s) { s.exited = true; }); break;
            case FrameType::error:
                change([&](State& s) {
                    if (!s.openCode) s.openCode = -1;
                    s.closed = "error " + frame.payload;
                });
                break;
            default: break;
        }
    }
    void onTerminalMessage(const qz_pb::Message&) override {}
    void onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure&) override {}
    void onTerminalClosed(const std::string& message, int code, int) override {
        change([&](State& s) { s.closed = message + " code=" + std::to_string(code); });
        gone_ = true;
    }

    State state() {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // GUI thread: whether the connection already dropped this client.
    bool gone() const { return gone_; }

private:
    template <typename Change>
    void change(Change&& apply) {
        std::lock_guard lock(mutex_);
        apply(state_);
    }

    std::mutex mutex_;
    State state_;
    bool gone_ = false;
};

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
    TerminalProbe probe;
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
    } else if (!send(frame(FrameType::open, R"({"cols":100,"rows":30,"option":"verify"})"), error)) {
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
    } else if (!pollFor([&] { return probe.state().output.find(options_.terminalMarker) != std::string::npos; },
                        options_.stepTimeout)) {
        failure = "reason=no_output output_bytes=" + std::to_string(probe.state().output.size());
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
    report("terminal", ok,
           failure.empty() ? "output=seen exited=" + std::string(exited ? "yes " : "no ") + checkField("terminal", checked)
                           : failure);
    return ok;
}

}  // namespace session_demo
