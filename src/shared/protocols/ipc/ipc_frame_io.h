#pragma once

// Frames on a connected local socket: the transports' send of one frame and
// their receive loop. Each call blocks its thread; a socket has one reader
// and queued writers (see LocalSocket).

#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"
#include "shared/protocols/ipc/ipc_send_queue.h"
#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {
class LocalSocket;
}

namespace shared::ipc {

// Sends `header` and `payload` back to back without joining them.
utils::LocalSocketResult writeIpcFrame(utils::LocalSocket& socket, const IpcFrameHeader& header,
                                       std::string_view payload, std::uint64_t timeoutMs);

// Sends `frames` in order, in gathering sends of up to one largest frame's
// bytes; each send has `timeoutMs`.
utils::LocalSocketResult writeIpcFrames(utils::LocalSocket& socket, const std::vector<IpcOutgoingFrame>& frames,
                                        std::uint64_t timeoutMs);

struct IpcReadEnd {
    utils::LocalSocketResult result;  // what ended the stream (socket side)
    bool invalidFrame = false;        // a malformed header ended it instead
};

// Receives frames until the socket fails or ends, or a header is malformed,
// handing each payload to `sink` on this thread. Waiting for data never ends
// the loop by itself; closing the socket does.
IpcReadEnd readIpcFrames(utils::LocalSocket& socket, IpcFrameReader& reader, const IpcFrameReader::PayloadSink& sink);

}  // namespace shared::ipc
