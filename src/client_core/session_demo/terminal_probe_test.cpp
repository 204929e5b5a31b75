#include "client_core/session_demo/terminal_probe.h"

#include <gtest/gtest.h>

namespace session_demo {
namespace {

using shared::terminal::Frame;
using shared::terminal::FrameType;

TEST(TerminalProbe, OpenAnswerCodeIsTheAnswersThirtyTwoBitCode) {
    const std::pair<const char*, int> cases[] = {
        {R"({"code":0})", 0},
        {R"({"code":401,"message":"device_locked"})", 401},
        {R"({"code":-2147483648})", INT32_MIN},
        {R"({"code":4294967296})", -1},  // would wrap to 0, an accepted open
        {R"({"code":18446744073709551615})", -1},
        {R"({"code":-4294967296})", -1},
        {R"({"code":0.0})", -1},
        {R"({"code":"0"})", -1},
        {R"({"message":"ok"})", -1},
        {R"([0])", -1},
        {"", -1},
    };
    for (const auto& [payload, code] : cases) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(openAnswerCode(payload), code);
    }
}

TEST(TerminalProbe, KeepsWhatTheConnectionSaid) {
    TerminalProbe probe;
    probe.onTerminalReady();
    probe.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::open_resp), 0, 0, R"({"code":0})"});
    probe.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::stdout_data), 0, 0, "one "});
    probe.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::stdout_data), 0, 0, "two"});
    probe.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::exit), 0, 0, "{}"});
    probe.onTerminalClosed("bye", 3, 0);
    const TerminalProbe::State state = probe.state();
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(state.openCode, 0);
    EXPECT_EQ(state.output, "one two");
    EXPECT_TRUE(state.exited);
    EXPECT_EQ(state.closed, "bye code=3");
    EXPECT_TRUE(probe.gone());
}

}  // namespace
}  // namespace session_demo
