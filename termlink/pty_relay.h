#pragma once

// The relay of bridge mode between orvo_server's three channels and the
// pseudo-terminal master of the tmux client: input to the master, the
// master's output to the output channel, resizes and the close from the
// control channel. Each direction holds at most kRelayBufferLimit bytes (plus
// one read): a full buffer stops reading its source, so a side that stops
// reading holds the other back instead of growing the bridge.
//
// Threading: one thread; `run` blocks until the relay ends.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "control_channel.h"
#include "termlink_options.h"

namespace termlink {

inline constexpr std::size_t kRelayBufferLimit = 65536;
inline constexpr std::size_t kRelayReadChunk = 4096;

// Exit code of a wait status: its code, 128 plus a signal of 1..126, else 1.
int exitCodeOf(int status);

class PtyRelay {
public:
    // `master` and the option's channels stay open and owned by the caller.
    PtyRelay(const BridgeOptions& options, int master, pid_t client);

    // Makes every descriptor non-blocking and relays until the control
    // channel closes or asks to (kBridgeOk), a descriptor fails
    // (kBridgeIoFailure), or the master has ended, the client is reaped and
    // its output delivered (the client's exit code).
    int run();
    bool clientReaped() const { return clientReaped_; }

private:
    // nullopt to go on; an exit code to end with.
    std::optional<int> pass();
    std::optional<int> readInto(int fd, std::string& buffer);
    std::optional<int> readControl();
    bool readMaster();
    static bool drain(int fd, std::string& buffer);

    const BridgeOptions& options_;
    int master_;
    pid_t client_;
    ControlParser parser_;
    std::string control_;
    std::string input_;
    std::string output_;
    bool masterEof_ = false;
    bool clientReaped_ = false;
    int clientStatus_ = 0;
};

}  // namespace termlink
