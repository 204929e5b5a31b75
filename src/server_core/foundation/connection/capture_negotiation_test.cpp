#include "server_core/foundation/connection/capture_negotiation.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

TEST(CaptureNegotiationTest, SnapFrameRateTiers) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 30},  {44, 30},  {45, 60},   {74, 60},
                                                   {75, 90}, {116, 90}, {117, 144}, {500, 144}};
    for (auto [rate, tier] : cases) EXPECT_EQ(snapFrameRate(rate), tier) << rate;
}

TEST(CaptureNegotiationTest, RateStepsDownTierByTierUntilAModeFits) {
    const DecoderCapabilities fullHd90 = {{1, 1920, 1080, 90, 1}};
    const DecoderCapabilities fullHd60 = {{1, 1920, 1080, 60, 1}};
    const DecoderCapabilities fullHd30 = {{1, 1920, 1080, 30, 1}};
    const DecoderCapabilities fullHd25 = {{1, 1920, 1080, 25, 1}};
    // Nothing of the asked codec and chroma with a rate: refused before any tier is tried.
    const DecoderCapabilities hevcOnly = {{2, 1920, 1080, 60, 1}};
    const DecoderCapabilities chroma444Only = {{1, 1920, 1080, 60, 3}};
    const DecoderCapabilities noRate = {{1, 1920, 1080, 0, 1}};
    struct Case {
        const DecoderCapabilities* caps;
        uint32_t rate;
        bool ok;
        uint32_t finalRate;
    } cases[] = {
        {&fullHd60, 144, true, 60},   {&fullHd60, 75, true, 30},  {&fullHd60, 60, true, 60},  {&fullHd30, 60, true, 30},
        {&fullHd30, 50, true, 30},    {&fullHd30, 31, true, 30},  {&fullHd25, 60, false, 30}, {&fullHd60, 0, false, 30},
        {&fullHd60, 145, false, 145}, {&fullHd60, 29, false, 29}, {&fullHd60, 1, false, 1},  {&fullHd90, 144, true, 90},
        {&fullHd60, 30, true, 30},    {&hevcOnly, 60, false, 60}, {&chroma444Only, 60, false, 60},
        {&noRate, 60, false, 60},
    };
    for (const Case& c : cases) {
        uint32_t rate = c.rate;
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(negotiateResolution(*c.caps, rate, 1, 1, width, height), c.ok) << c.rate;
        EXPECT_EQ(rate, c.finalRate) << c.rate;
        EXPECT_EQ(width, c.ok ? 1920u : 0u) << c.rate;
    }
}

// Modes of another codec or chroma never count, however large; a portrait
// mode is measured by its height.
TEST(CaptureNegotiationTest, LargestModeWinsAndTheEarlierOnOnATie) {
    struct Case {
        const char* name;
        DecoderCapabilities caps;
        int32_t codec;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"tie", {{1, 1280, 720, 60, 1}, {1, 1920, 1080, 60, 1}, {1, 1080, 1920, 60, 1}, {1, 3840, 2160, 0, 1}}, 1,
         1920, 1080},
        {"portrait", {{1, 1600, 900, 60, 1}, {1, 1080, 1920, 60, 1}}, 1, 1080, 1920},
        {"longer side, not shorter", {{1, 1920, 1080, 60, 1}, {1, 1600, 1200, 60, 1}}, 1, 1920, 1080},
        {"other codec", {{1, 3840, 2160, 60, 1}, {2, 1920, 1080, 60, 1}}, 2, 1920, 1080},
        {"other chroma", {{1, 3840, 2160, 60, 3}, {1, 1920, 1080, 60, 1}}, 1, 1920, 1080},
    };
    for (const Case& c : cases) {
        uint32_t rate = 60;
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_TRUE(negotiateResolution(c.caps, rate, c.codec, 1, width, height)) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

TEST(CaptureNegotiationTest, ChromaFallsBackBeforeTheCodecIsChosen) {
    const DecoderCapabilities caps = {{1, 1920, 1080, 60, 3}, {2, 1920, 1080, 60, 1}};
    struct Case {
        int32_t chroma;
        int32_t expectChroma;
        int32_t expectCodec;
    } cases[] = {{3, 3, 1}, {2, 1, 2}, {1, 1, 2}};
    for (const Case& c : cases) {
        uint32_t rate = 60;
        int32_t chroma = c.chroma;
        int32_t codec = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_TRUE(selectCaptureMode(caps, rate, chroma, codec, width, height));
        EXPECT_EQ(chroma, c.expectChroma);
        EXPECT_EQ(codec, c.expectCodec);
    }
    uint32_t rate = 60;
    int32_t chroma = 3;
    int32_t codec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_FALSE(selectCaptureMode({}, rate, chroma, codec, width, height));
    EXPECT_EQ(chroma, 1);
    EXPECT_EQ(codec, 1);
}

}  // namespace
}  // namespace foundation
