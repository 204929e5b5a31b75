#pragma once

// The receiving side's frame decoder as an object, with the same rules and
// results as decodeIpcFrames, built so that a connection reads with no
// allocation and no copy beyond the one from the kernel once it is warm:
//
//   for (;;) {
//       std::span<char> area = reader.receiveArea();
//       ... receive up to area.size() bytes into area.data() ...
//       if (!reader.commit(received, sink)) ... malformed stream ...
//   }
//
// The area is either a 64 KiB chunk for headers and small frames (several
// per read) or, while a large frame is in progress, the rest of that frame's
// payload buffer, so its bytes land where they are delivered. Both buffers
// live with the reader and are reused: a payload reaches the sink by
// reference and is only valid during that call. The memory is kept for the
// reader's life (at most one frame's payload plus the chunk). Before C++23 a
// std::string cannot grow without filling, so a frame longer than the one
// before zero-fills the difference; a stream of equal frames fills nothing.
//
// One owner (a connection's reader thread); not thread-safe.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shared::ipc {

class IpcFrameReader {
public:
    // Receives each complete payload, in arrival order.
    using PayloadSink = std::function<void(const std::string& payload)>;

    // Where the next received bytes must go (never empty).
    std::span<char> receiveArea();

    // Takes the first `received` bytes of the last receiveArea() and hands
    // every payload they complete to `sink`. False: a malformed header was
    // found; everything buffered has been dropped and nothing of this call
    // reached the sink, not even frames complete before the bad header.
    // There is no resynchronisation inside a stream: the caller closes the
    // connection.
    bool commit(std::size_t received, const PayloadSink& sink);

    // As decodeIpcFrames: appends complete payloads in order; false for a
    // malformed header, after which everything buffered is dropped and
    // nothing of this call is appended.
    bool feed(std::string_view received, std::vector<std::string>& payloads);

    // Bytes received and not yet handed out (header included).
    std::size_t buffered() const;

private:
    bool chunkHeadersValid() const;
    void parseChunk(const PayloadSink& sink);
    void startFrame(const char* header, const PayloadSink& sink);
    void finishFrame(const PayloadSink& sink);
    void reset();

    std::unique_ptr<char[]> chunk_;
    std::size_t chunkBegin_ = 0;  // unparsed bytes are [chunkBegin_, chunkEnd_)
    std::size_t chunkEnd_ = 0;
    std::string payload_;          // sized to the frame in progress
    std::size_t received_ = 0;     // bytes of payload_ filled so far
    bool inFrame_ = false;
    bool areaIsPayload_ = false;  // what the last receiveArea() handed out
};

}  // namespace shared::ipc
