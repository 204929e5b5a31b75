#pragma once
// One TCP connection of the engine to its relay.
//
// Threading: `send` may be called from any thread; it writes at once when
// nothing is queued and otherwise queues. Only the engine's loop thread
// reads, flushes and closes. A sender on another thread waits while more
// than kHighWaterBytes are queued, so a fast sender cannot grow the queue
// without bound; the loop thread never waits.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "wire_protocol.h"

namespace zodizazuvov {

class RelayLink {
public:
    static constexpr std::size_t kHighWaterBytes = 8u * 1024u * 1024u;
    // What one read takes at most.
    static constexpr std::size_t kReadChunkBytes = 256u * 1024u;
    // The most a wait for readability holds out for (awaitBytes).
    static constexpr std::size_t kMaxAwaitedBytes = 1024u * 1024u;

    // `wake` is called (on the sender's thread) when bytes were queued, so
    // that the loop starts watching the socket for room to write.
    RelayLink(int fd, std::function<void()> wake) : fd_(fd), wake_(std::move(wake)) {}
    ~RelayLink();
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    int fd() const { return fd_; }

    // Sends one frame of `type` whose payload is prefix + body. False once
    // the link is closed. `mayWait` is false on the loop thread.
    bool send(wire::FrameType type, std::string_view prefix, std::string_view body, bool mayWait);
    // For media that is worth nothing late: sends the frame unless more than
    // kHighWaterBytes are queued, and never waits. False when dropped or
    // closed.
    bool sendUnlessFull(wire::FrameType type, std::string_view payload);
    bool hasPending();
    std::size_t queuedBytes();
    // Loop thread: writes what it can; false when the socket failed.
    bool flush();
    // Loop thread: reads what arrived into `in` (up to `wanted` bytes, at
    // least kReadChunkBytes; the count in `received`); false on end of
    // stream or error.
    bool readSome(ByteBuffer& in, std::size_t* received = nullptr, std::size_t wanted = kReadChunkBytes);
    // Loop thread: the socket reports itself readable only once `bytes`
    // have arrived (up to kMaxAwaitedBytes; end of stream and errors at
    // once). The rest of a large frame comes from the relay in many small
    // pieces, and nothing can be done with them before the last: without
    // this, each piece would wake the loop.
    void awaitBytes(std::size_t bytes);
    // Closes the socket (discarding what the kernel could not send yet) and
    // wakes waiting senders.
    void close();

private:
    enum class WhenFull { kWait, kQueue, kDrop };
    bool sendFrame(wire::FrameType type, std::string_view prefix, std::string_view body, WhenFull whenFull);
    void enqueue(std::string_view bytes);
    void dropSent(std::size_t bytes);

    int fd_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable drained_;
    // What the socket did not take yet, in chunks of up to kChunkBytes: a
    // flush writes several chunks at once and frees each one as it goes
    // out, so nothing is ever moved to the front however much is queued.
    std::deque<std::string> out_;
    std::size_t headOffset_ = 0;  // bytes of out_.front() already sent
    std::size_t queued_ = 0;      // bytes in out_ not sent yet
    bool closed_ = false;
    std::size_t awaited_ = 1;  // the socket's low-water mark; loop thread only
};

}  // namespace zodizazuvov
