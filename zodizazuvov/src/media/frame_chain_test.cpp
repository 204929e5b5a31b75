#include "media/frame_chain.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wire_protocol.h"

namespace zodizazuvov::media {
namespace {

Picture filled(int width, int height, std::uint32_t colour) {
    Picture picture;
    picture.resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) std::memcpy(picture.row(y) + x * 4, &colour, 4);
    }
    return picture;
}

std::string body(std::uint32_t seq, std::uint32_t base, const std::string& bitstream) {
    std::string out;
    wire::appendU32(out, seq);
    wire::appendU32(out, base);
    wire::appendU32(out, 250);  // sender micros
    return out + bitstream;
}

// A key frame, a change on top of it, then one that was lost, then the next
// change, which must wait for the following key frame.
TEST(FrameChain, AFrameAppliesOnlyAsAKeyFrameOrOnTopOfTheLastApplied) {
    TileEncoder encoder;
    Picture picture = filled(70, 40, 0x112233);
    const std::string key = encoder.encode(picture, true, 1).bitstream;
    encoder.commit(picture);
    picture = filled(70, 40, 0x445566);
    const std::string change = encoder.encode(picture, false, 1).bitstream;

    struct Step {
        const char* what;
        std::string body;
        bool decoded;
        bool waitingAfter;
    };
    const Step steps[] = {
        {"a change before any key frame", body(1, 7, change), false, true},
        {"the key frame", body(2, 0, key), true, false},
        {"a change on top of it", body(3, 2, change), true, false},
        {"a change on top of a frame never seen", body(5, 4, change), false, false},
        {"a damaged frame", body(6, 3, "\x01\x02"), false, false},
        {"too short for its header", std::string("\x07\x00\x00", 3), false, false},
    };
    FrameChain chain;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Rect damaged;
        const auto applied = chain.apply(step.body, &damaged);
        EXPECT_EQ(applied.decoded, step.decoded);
        EXPECT_EQ(chain.waitingForKeyFrame(), step.waitingAfter);
        if (applied.decoded) { EXPECT_EQ(applied.senderMicros, 250u); }
    }
    // The receiver waits after a frame that did not apply; a frame on top of
    // the last applied one must then wait for the key frame too.
    chain.waitForKeyFrame();
    EXPECT_FALSE(chain.apply(body(7, 3, change), nullptr).decoded);
    EXPECT_TRUE(chain.apply(body(8, 0, key), nullptr).decoded);
    EXPECT_EQ(chain.picture().width, 70);
}

}  // namespace
}  // namespace zodizazuvov::media
