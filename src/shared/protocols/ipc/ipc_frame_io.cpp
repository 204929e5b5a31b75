#include "shared/protocols/ipc/ipc_frame_io.h"

#include <string>

#include "shared/protocols/ipc/local_socket.h"

namespace shared::ipc {
namespace {

// Long enough that an idle connection costs no wake-ups worth counting.
constexpr std::uint64_t kIdleWaitMs = 86400000;

}  // namespace

utils::LocalSocketResult writeIpcFrame(utils::LocalSocket& socket, const IpcFrameHeader& header,
                                       std::string_view payload, std::uint64_t timeoutMs) {
    const std::string_view parts[] = {std::string_view(header.data(), header.size()), payload};
    return socket.writeParts(parts, timeoutMs);
}

// A write may take `timeoutMs` per frame, as if each frame went alone. The
// frames therefore go out in gathering sends of at most one largest frame's
// bytes, each with its own deadline: a long backlog to a slow but live peer
// is not held to the budget of a single frame.
utils::LocalSocketResult writeIpcFrames(utils::LocalSocket& socket, const std::vector<IpcOutgoingFrame>& frames,
                                        std::uint64_t timeoutMs) {
    std::vector<std::string_view> parts;
    parts.reserve(2 * frames.size());
    std::size_t groupBytes = 0;
    for (const IpcOutgoingFrame& frame : frames) {
        const std::size_t frameBytes = frame.header.size() + frame.payload.size();
        if (!parts.empty() && groupBytes + frameBytes > kIpcMaxFrameSize) {
            const auto written = socket.writeParts(parts, timeoutMs);
            if (!written.ok()) return written;
            parts.clear();
            groupBytes = 0;
        }
        parts.emplace_back(frame.header.data(), frame.header.size());
        parts.emplace_back(frame.payload);
        groupBytes += frameBytes;
    }
    return socket.writeParts(parts, timeoutMs);
}

IpcReadEnd readIpcFrames(utils::LocalSocket& socket, IpcFrameReader& reader, const IpcFrameReader::PayloadSink& sink) {
    for (;;) {
        std::size_t received = 0;
        const auto result = socket.receive(reader.receiveArea(), received, kIdleWaitMs);
        if (result.status == utils::LocalSocketStatus::timeout) continue;
        if (!result.ok()) return {result, false};
        if (!reader.commit(received, sink)) return {result, true};
    }
}

}  // namespace shared::ipc
