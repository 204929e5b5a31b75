#include "client_core/session_demo/terminal_probe.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "utils/string/json_utils.h"

namespace session_demo {

using shared::terminal::Frame;
using shared::terminal::FrameType;

int openAnswerCode(const std::string& payload) {
    nlohmann::json answer;
    std::string error;
    if (!utils::json::parseObject(payload, answer, error)) return -1;
    const auto code = answer.find("code");
    if (code == answer.end() || !code->is_number_integer()) return -1;
    // Read whole before narrowing: a code past the 32-bit range would wrap,
    // 4294967296 into 0, an accepted open.
    if (code->is_number_unsigned()) {
        const auto value = code->get<std::uint64_t>();
        return value <= INT32_MAX ? static_cast<int>(value) : -1;
    }
    const auto value = code->get<std::int64_t>();
    return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int>(value) : -1;
}

TerminalProbe::TerminalProbe(std::string awaited, int cols, int rows)
    : awaited_(std::move(awaited)), screen_(cols, rows) {}

void TerminalProbe::onTerminalReady() {
    change([](State& s) { s.ready = true; });
}

void TerminalProbe::onTerminalFrame(const Frame& frame) {
    switch (static_cast<FrameType>(frame.type)) {
        case FrameType::open_resp: {
            const int code = openAnswerCode(frame.payload);
            change([&](State& s) { s.openCode = code; });
            break;
        }
        case FrameType::stdout_data:
            change([&](State& s) {
                s.output += frame.payload;
                screen_.feed(frame.payload);
                if (!awaited_.empty() && !s.awaitedShown) s.awaitedShown = screen_.shows(awaited_);
                s.cursorLine = screen_.row(screen_.cursorRow());
            });
            break;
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

void TerminalProbe::onTerminalClosed(const std::string& message, int code, int) {
    change([&](State& s) { s.closed = message + " code=" + std::to_string(code); });
    gone_ = true;
}

}  // namespace session_demo
