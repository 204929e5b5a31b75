#pragma once
// The session demo's small terminal client: what the device's terminal
// connection told it (ready, the open answer, the output, the end), kept
// for the demo step that waits on it. The output is also read as a
// terminal of the opened size shows it, and the probe notes whether the
// awaited text ever stood in one row of that screen.
//
// Threading: the connection's callbacks run on the GUI thread; `state` may
// be read from any thread; `gone` on the GUI thread only.

#include <mutex>
#include <optional>
#include <string>

#include "client_core/session_demo/terminal_screen.h"
#include "client_core/terminal/terminal_attach_client.h"

namespace session_demo {

// The open answer's "code": the 32-bit integer the answer holds, or -1 when
// it is no JSON object or its code is missing, not an integer or outside
// the 32-bit range.
int openAnswerCode(const std::string& payload);

class TerminalProbe final : public terminal_connection::TerminalAttachClient {
public:
    struct State {
        bool ready = false;
        std::optional<int> openCode;  // the open answer's "code"
        std::string output;           // every stdout frame, in order
        bool awaitedShown = false;    // the awaited text stood in a row of the screen
        std::string cursorLine;       // the screen's row under the cursor, last
        bool exited = false;
        std::string closed;  // why the connection ended, when it did
    };

    // `awaited` empty: nothing is awaited. `cols` x `rows`: the size the
    // terminal is opened with.
    explicit TerminalProbe(std::string awaited = {}, int cols = 80, int rows = 24);

    void onTerminalReady() override;
    void onTerminalFrame(const shared::terminal::Frame& frame) override;
    void onTerminalMessage(const qz_pb::Message&) override {}
    void onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure&) override {}
    void onTerminalClosed(const std::string& message, int code, int) override;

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

    const std::string awaited_;
    std::mutex mutex_;
    State state_;
    TerminalScreen screen_;  // guarded by the mutex
    bool gone_ = false;
};

}  // namespace session_demo
