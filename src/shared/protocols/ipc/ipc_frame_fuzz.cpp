// Feeds the frame decoder arbitrary bytes in arbitrary chunks. It must never
// crash, never hold more than one incomplete frame, never hand out a payload
// over the limit, and give back exactly what an encoder framed. The
// transports' IpcFrameReader must agree with it call by call.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"

namespace {

using namespace shared::ipc;

void check(bool condition) {
    if (!condition) std::abort();
}

// The first byte chooses how the rest is cut into received chunks.
void decodeInChunks(std::string_view stream, std::uint8_t chunkSeed, std::vector<std::string>& all, bool& failed) {
    std::string buffer;
    IpcFrameReader reader;
    std::size_t offset = 0;
    std::size_t step = 1 + chunkSeed % 13;
    while (offset < stream.size()) {
        const std::size_t size = std::min(step, stream.size() - offset);
        std::vector<std::string> payloads;
        const bool ok = decodeIpcFrames(buffer, stream.substr(offset, size), payloads);
        std::vector<std::string> fromReader;
        check(reader.feed(stream.substr(offset, size), fromReader) == ok);
        check(fromReader == payloads && reader.buffered() == buffer.size());
        offset += size;
        if (!ok) {
            check(buffer.empty() && payloads.empty());
            failed = true;
        }
        check(buffer.size() < kIpcMaxFrameSize);
        for (auto& payload : payloads) {
            check(payload.size() <= kIpcMaxPayloadSize);
            all.push_back(std::move(payload));
        }
        step = 1 + (step * 7 + chunkSeed) % 4099;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::uint8_t seed = data[0];

    // 1. The raw bytes as a stream.
    std::vector<std::string> payloads;
    bool failed = false;
    decodeInChunks(input, seed, payloads, failed);

    // 2. Slices of the input framed by the encoder come back unchanged.
    std::vector<std::string> sent;
    std::string stream;
    for (std::size_t offset = 0; offset < input.size();) {
        const std::size_t length = std::min<std::size_t>(input.size() - offset, 1 + (seed + offset) % 97);
        sent.emplace_back(input.substr(offset, length));
        std::string frame;
        check(encodeIpcFrame(sent.back(), frame));
        check(frame.size() == sent.back().size() + kIpcFrameHeaderSize);
        stream += frame;
        offset += length;
    }
    std::vector<std::string> received;
    bool roundTripFailed = false;
    decodeInChunks(stream, seed, received, roundTripFailed);
    check(!roundTripFailed && received == sent);
    return 0;
}
