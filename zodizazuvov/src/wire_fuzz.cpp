// Bytes from a relay or a peer, and test-hook lines, must never crash the
// engine: frames are cut, peer payloads read field by field (video records
// decoded one after the other), hook lines parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/tile_codec.h"
#include "test_hook.h"
#include "wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zodizazuvov;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t offset = 0;
    media::TileDecoder decoder;
    for (;;) {
        wire::FrameView frame{};
        if (wire::parseFrame(input.substr(offset), frame) != wire::ParseStatus::kFrame) break;
        wire::Reader reader(frame.payload);
        const auto kind = reader.u8();
        if (kind && *kind == static_cast<std::uint8_t>(wire::PeerKind::kStartSession)) {
            if (auto length = reader.u32()) reader.bytes(*length);
        } else if (kind && *kind == static_cast<std::uint8_t>(wire::PeerKind::kVideoFrame)) {
            // A video record: track, seq, base, sender time, then a bitstream
            // the controller decodes.
            reader.i32();
            reader.u32();
            reader.u32();
            reader.u32();
            decoder.decode(reader.rest(), nullptr);
        } else {
            reader.u8();
            reader.i32();
            reader.i32();
        }
        reader.rest();
        offset += frame.frameBytes;
    }
    TestHook hook;
    hook.apply(input);
    return 0;
}
