#pragma once

// The receiving side's frame decoder as an object: the same rules and
// results as decodeIpcFrames, but a frame in progress keeps its header
// apart and grows its payload string directly, so a large payload is
// copied once from the received chunks and then handed over as is.
// One owner (a connection's reader thread); not thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shared::ipc {

class IpcFrameReader {
public:
    // As decodeIpcFrames: appends complete payloads in order; false for a
    // malformed header, after which everything buffered is dropped and
    // nothing of this call is appended.
    bool feed(std::string_view received, std::vector<std::string>& payloads);

    // Bytes received and not yet handed out (header included).
    std::size_t buffered() const;

private:
    void reset();

    std::string header_;   // up to 12 bytes of the next frame's header
    std::string payload_;  // the frame in progress, once its header is complete
    std::size_t expected_ = 0;
    bool inFrame_ = false;
};

}  // namespace shared::ipc
