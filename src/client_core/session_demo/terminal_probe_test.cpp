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
        {R"({"code":2147483647})", INT32_MAX},
        {R"({"code":2147483648})", -1},
        {R"({"code":-2147483649})", -1},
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

// An error frame ends the open: before any answer it stands for a refused
// open; after one, the answer's code stays.
TEST(TerminalProbe, AnErrorFrameRefusesAnOpenThatWasNotAnswered) {
    const Frame error{static_cast<uint8_t>(FrameType::error), 0, 0, "denied"};
    TerminalProbe unanswered;
    unanswered.onTerminalFrame(error);
    EXPECT_EQ(unanswered.state().openCode, -1);
    EXPECT_EQ(unanswered.state().closed, "error denied");
    EXPECT_FALSE(unanswered.gone());

    TerminalProbe answered;
    answered.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::open_resp), 0, 0, R"({"code":0})"});
    answered.onTerminalFrame(error);
    EXPECT_EQ(answered.state().openCode, 0);
    EXPECT_EQ(answered.state().closed, "error denied");
    EXPECT_FALSE(answered.state().exited);
}

// The typed line as a loaded road received it: tmux cleared the rest of the
// row in the middle of the marker and wrote on, in two frames.
TEST(TerminalProbe, NotesTheAwaitedTextOnceItStandsOnTheScreen) {
    TerminalProbe probe("orvo-terminal-1", 100, 30);
    const auto output = [&](std::string bytes) {
        probe.onTerminalFrame(Frame{static_cast<uint8_t>(FrameType::stdout_data), 0, 0, std::move(bytes)});
    };
    output("\x1b[Hbash-5.2$ echo orvo-termina\x1b[K");
    EXPECT_FALSE(probe.state().awaitedShown);
    output("l-1 > /tmp/x\r\nbash-5.2$ ");
    TerminalProbe::State state = probe.state();
    EXPECT_EQ(state.output.find("orvo-terminal-1"), std::string::npos);
    EXPECT_TRUE(state.awaitedShown);
    EXPECT_EQ(state.cursorLine, "bash-5.2$");
    // Once shown it stays noted, though the screen is cleared after.
    output("\x1b[H\x1b[2J");
    state = probe.state();
    EXPECT_TRUE(state.awaitedShown);
    EXPECT_EQ(state.cursorLine, "");
}

}  // namespace
}  // namespace session_demo
