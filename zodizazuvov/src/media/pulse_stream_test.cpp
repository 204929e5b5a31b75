#include "media/pulse_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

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

// An empty cookie setting loads none (the client library refuses an empty
// path, which would fail the open as "cookie"); a set one is read when
// connecting, so only the connection's own error is left.
TEST(PulseStreamOpen, AnEmptyCookieSettingLoadsNone) {
    orvo_test::TempDir dir("pulse-cookie-");
    const std::string cookie = dir.writeFile("cookie", std::string(256, 'c')).string();
    const orvo_test::ScopedEnvironment noServer("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    const struct {
        const char* cookie;
        std::string error;
    } cases[] = {
        {"", "Connection refused"},
        {cookie.c_str(), "Connection refused"},
    };
    for (const auto& c : cases) {
        const orvo_test::ScopedEnvironment setting("ORVO_DESKTOP_PULSE_COOKIE", std::string(c.cookie));
        PulseStream stream;
        std::string error;
        EXPECT_FALSE(stream.open(PulseStream::Direction::kPlayback, "", &error)) << c.cookie;
        EXPECT_EQ(error, c.error) << c.cookie;
    }
}

// The sound server lists a record stream as "capture" and a playback one
// as "playback".
TEST(PulseStreamOpen, EachDirectionNamesItsStream) {
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    PulseStream record;
    PulseStream playback;
    std::string error;
    ASSERT_TRUE(record.open(PulseStream::Direction::kRecord, "", &error)) << error;
    ASSERT_TRUE(playback.open(PulseStream::Direction::kPlayback, "", &error)) << error;
    const orvo_test::ProcessResult outputs = pulse.pactl({"list", "source-outputs"});
    const orvo_test::ProcessResult inputs = pulse.pactl({"list", "sink-inputs"});
    ASSERT_EQ(outputs.exitCode, 0) << outputs.err;
    ASSERT_EQ(inputs.exitCode, 0) << inputs.err;
    EXPECT_NE(outputs.out.find("media.name = \"capture\""), std::string::npos) << outputs.out;
    EXPECT_EQ(outputs.out.find("media.name = \"playback\""), std::string::npos) << outputs.out;
    EXPECT_NE(inputs.out.find("media.name = \"playback\""), std::string::npos) << inputs.out;
    EXPECT_EQ(inputs.out.find("media.name = \"capture\""), std::string::npos) << inputs.out;
}

}  // namespace
}  // namespace zodizazuvov::media
