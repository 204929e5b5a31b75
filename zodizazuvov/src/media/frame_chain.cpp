/*
 * Judges a frame body by its header and passes the bitstream to the tile decoder only when the
 * order rule allows it.
 */
#include "frame_chain.h"

#include "wire_protocol.h"

namespace zodizazuvov::media {

bool carriesPicture(std::string_view body) {
    wire::Reader reader(body);
    reader.bytes(12 + 8);  // seq, base, sender time, width, height
    const auto flags = reader.u8();
    const auto tiles = reader.u32();
    return flags && tiles && ((*flags & 1) || *tiles > 0);
}

FrameChain::Applied FrameChain::apply(std::string_view body, Rect* damaged) {
    Applied applied;
    wire::Reader reader(body);
    const auto seq = reader.u32();
    const auto base = reader.u32();
    const auto micros = reader.u32();
    // Set before the header check: a body cut after eight bytes still reports its key frame.
    applied.keyFrame = base && *base == 0;
    if (!seq || !base || !micros) return applied;
    if (!applied.keyFrame && (waitingForKey_ || *base != lastSeq_)) return applied;
    if (decoder_.decode(reader.rest(), damaged) != TileDecoder::Result::kOk) return applied;
    // Reached only after a good decode, so a refused frame leaves the chain's position unchanged.
    lastSeq_ = *seq;
    waitingForKey_ = false;
    applied.decoded = true;
    applied.senderMicros = *micros;
    return applied;
}

}  // namespace zodizazuvov::media
