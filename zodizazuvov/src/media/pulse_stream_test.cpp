#include "media/pulse_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zodizazuvov::media {
namespace {

std::string pcmOf(const std::vector<std::int16_t>& samples) {
    std::string pcm(samples.size() * 2, '\0');
    std::memcpy(pcm.data(), samples.data(), pcm.size());
    return pcm;
}

TEST(ScaleSamples, ScalesRoundsClampsAndCapsTheGain) {
    const std::vector<std::int16_t> in = {1000, -1000, 3, 20000, -20000, 32767};
    const struct {
        const char* what;
        float volume;
        std::vector<std::int16_t> want;
    } cases[] = {
        {"unchanged at 1", 1.f, in},
        {"half, rounded away from zero", 0.5f, {500, -500, 2, 10000, -10000, 16384}},
        {"silence at 0", 0.f, {0, 0, 0, 0, 0, 0}},
        {"doubled, clamped to the sample range", 2.f, {2000, -2000, 6, 32767, -32768, 32767}},
        {"the largest gain", 4.f, {4000, -4000, 12, 32767, -32768, 32767}},
        {"a larger gain held at 4", 8.f, {4000, -4000, 12, 32767, -32768, 32767}},
        {"a negative volume ignored", -1.f, in},
        {"not a number ignored", std::nanf(""), in},
    };
    for (const auto& c : cases) {
        std::string pcm = pcmOf(in);
        scaleSamples(pcm, c.volume);
        EXPECT_EQ(pcm, pcmOf(c.want)) << c.what;
    }

    std::string odd = pcmOf({1000}) + "\x7f";  // a trailing half sample stays
    scaleSamples(odd, 0.f);
    EXPECT_EQ(odd, pcmOf({0}) + "\x7f");
}

}  // namespace
}  // namespace zodizazuvov::media
