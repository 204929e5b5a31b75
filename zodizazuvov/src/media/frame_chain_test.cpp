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
        bool keyFrame;
    };
    const Step steps[] = {
        {"a change before any key frame", body(1, 7, change), false, true, false},
        {"the key frame", body(2, 0, key), true, false, true},
        {"a change on top of it", body(3, 2, change), true, false, false},
        {"a change on top of an older frame", body(4, 2, change), false, false, false},
        {"a change on top of a frame never seen", body(5, 4, change), false, false, false},
        {"a damaged frame", body(6, 3, "\x01\x02"), false, false, false},
        {"too short for its header", std::string("\x07\x00\x00", 3), false, false, false},
        {"a key frame without its sender time", body(9, 0, key).substr(0, 8), false, false, true},
        {"a key frame whose sender time is cut", body(9, 0, key).substr(0, 11), false, false, true},
    };
    FrameChain chain;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Rect damaged;
        const auto applied = chain.apply(step.body, &damaged);
        EXPECT_EQ(applied.decoded, step.decoded);
        EXPECT_EQ(chain.waitingForKeyFrame(), step.waitingAfter);
        EXPECT_EQ(applied.keyFrame, step.keyFrame);
        if (applied.decoded) { EXPECT_EQ(applied.senderMicros, 250u); }
    }
    // The receiver waits after a frame that did not apply; a frame on top of
    // the last applied one must then wait for the key frame too.
    chain.waitForKeyFrame();
    EXPECT_FALSE(chain.apply(body(7, 3, change), nullptr).decoded);
    EXPECT_TRUE(chain.apply(body(8, 0, key), nullptr).decoded);
    EXPECT_EQ(chain.picture().width, 70);
}

// The frame header (seq, base, sender time, width, height) is followed by
// a flags byte (bit 0: key frame) and the count of changed tiles.
std::string pictureHeader(std::uint8_t flags, std::uint32_t tiles) {
    std::string out(12 + 8, '\0');
    out.push_back(static_cast<char>(flags));
    wire::appendU32(out, tiles);
    return out;
}

TEST(FrameChain, APictureIsAKeyFrameOrChangedTiles) {
    const struct {
        const char* what;
        std::string body;
        bool carries;
    } cases[] = {
        {"key frame, no tiles", pictureHeader(1, 0), true},
        {"key frame among other flags", pictureHeader(0x03, 0), true},
        {"one changed tile", pictureHeader(0, 1), true},
        {"no change", pictureHeader(0, 0), false},
        {"other flags only", pictureHeader(0x02, 0), false},
        {"tile count cut short", pictureHeader(1, 0).substr(0, 24), false},
        {"no flags byte", std::string(20, '\0'), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(carriesPicture(c.body), c.carries) << c.what;
}

}  // namespace
}  // namespace zodizazuvov::media
