#pragma once

// Frames waiting for one connection's writer thread. A burst of sends wakes
// the writer once and leaves in a few gathering sends instead of one wake-up
// and one system call per frame: push tells the caller when a drain must be
// posted (the queue was idle), and the drain takes everything queued until
// a take comes back empty, which makes the queue idle again.
//
// Thread-safe: any number of pushing threads, one draining thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "shared/protocols/ipc/ipc_frame.h"

namespace shared::ipc {

struct IpcOutgoingFrame {
    IpcFrameHeader header;
    std::string payload;
};

class IpcSendQueue {
public:
    // Queues `frame`; true when no drain is pending, so the caller must post
    // one (and call abandonDrain if that fails).
    bool push(IpcOutgoingFrame frame);
    // Everything queued, oldest first; empty once the queue is drained, and
    // then the next push asks for a new drain.
    std::vector<IpcOutgoingFrame> take();
    // After a drain could not be posted: drops what is queued and lets the
    // next push ask again. Returns how many frames were dropped.
    std::size_t abandonDrain();

private:
    std::mutex lock_;
    std::vector<IpcOutgoingFrame> frames_;
    bool drainPending_ = false;
};

}  // namespace shared::ipc
