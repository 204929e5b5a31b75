// A peer's video frames in any order, damaged or forged, through the order
// rule and the decoder the controller's render thread uses: the input is a
// series of frames whose payloads are frame bodies. Whatever arrives, a
// frame applies only as a key frame or on top of an applied one, and a
// decoded frame leaves a picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/frame_chain.h"
#include "wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zodizazuvov;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    media::FrameChain chain;
    for (;;) {
        wire::FrameView frame{};
        if (wire::parseFrame(input, frame) != wire::ParseStatus::kFrame) break;
        input.remove_prefix(frame.frameBytes);
        const bool wasWaiting = chain.waitingForKeyFrame();
        media::Rect damaged;
        media::carriesPicture(frame.payload);
        const auto applied = chain.apply(frame.payload, &damaged);
        if (applied.decoded && (!chain.hasPicture() || chain.waitingForKeyFrame())) std::abort();
        if (applied.decoded && !applied.keyFrame && wasWaiting) std::abort();
        if (!applied.decoded && wasWaiting && !chain.waitingForKeyFrame()) std::abort();
        // A frame that did not apply makes the receiver wait, as it does.
        if (!applied.decoded) chain.waitForKeyFrame();
    }
    return 0;
}
