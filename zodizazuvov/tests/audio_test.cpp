// Audio both ways between two peer processes, each on its own PulseAudio
// daemon with a null sink: a tone played on one side's sink is recorded from
// the other side's sink monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/simple.h>

#include "peer_process.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace zodizazuvov::testing {
namespace {

constexpr int kRate = 48000;

// 16-bit stereo sine of `hz`, `seconds` long.
std::string tone(double hz, double seconds) {
    std::string pcm;
    const int frames = static_cast<int>(kRate * seconds);
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * i / kRate));
        for (int c = 0; c < 2; ++c) pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    return pcm;
}

struct Heard {
    double voiced = 0;  // share of 10 ms windows with sound
    double hz = 0;      // pitch over those windows
};

// Loudness and pitch (zero crossings) of the left channel, window by window,
// so that a gap (a machine too busy to play on time) does not read as a
// lower pitch.
Heard analyse(const std::string& pcm) {
    constexpr std::size_t kWindow = kRate / 100;
    const std::size_t frames = pcm.size() / 4;
    Heard heard;
    std::size_t windows = 0, voiced = 0;
    double crossings = 0;
    for (std::size_t start = 0; start + kWindow <= frames; start += kWindow, ++windows) {
        int peak = 0, count = 0;
        std::int16_t previous = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, pcm.data() + i * 4, 2);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
            if (i > start && (previous < 0) != (sample < 0)) ++count;
            previous = sample;
        }
        if (peak < 2000) continue;
        ++voiced;
        crossings += count;
    }
    if (windows) heard.voiced = static_cast<double>(voiced) / static_cast<double>(windows);
    if (voiced) heard.hz = crossings / 2.0 / (static_cast<double>(voiced * kWindow) / kRate);
    return heard;
}

std::map<std::string, std::string> pulseEnvironment(const orvo_test::PulseDaemon& pulse, bool desktop) {
    std::map<std::string, std::string> env = {{"PULSE_SERVER", pulse.server()},
                                              {"XDG_RUNTIME_DIR", pulse.runtimeDir().string()}};
    // The controlled side reaches the desktop user's server with that
    // user's cookie, named the way the server hands it over.
    env[desktop ? "ORVO_DESKTOP_PULSE_COOKIE" : "PULSE_COOKIE"] = pulse.cookiePath().string();
    return env;
}

// Records `seconds` of a sink's monitor (libpulse-simple: it reads exactly
// that much, where a killed parec may lose what it buffered).
std::string record(const orvo_test::PulseDaemon& pulse, double seconds) {
    std::optional<orvo_test::ScopedEnvironment> cookie(std::in_place, "PULSE_COOKIE", pulse.cookiePath().string());
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 1920;
    int error = 0;
    pa_simple* stream = pa_simple_new(pulse.server().c_str(), "engine-audio-test", PA_STREAM_RECORD,
                                      "test_sink.monitor", "record", &spec, nullptr, &attr, &error);
    cookie.reset();
    if (!stream) return {};
    std::string pcm(static_cast<std::size_t>(seconds * kRate) * 4, '\0');
    if (pa_simple_read(stream, pcm.data(), pcm.size(), &error) < 0) pcm.clear();
    pa_simple_free(stream);
    return pcm;
}

std::unique_ptr<orvo_test::BackgroundProcess> play(const orvo_test::PulseDaemon& pulse, const std::string& file) {
    orvo_test::ProcessOptions options;
    options.environment["PULSE_COOKIE"] = pulse.cookiePath().string();
    return std::make_unique<orvo_test::BackgroundProcess>(
        std::vector<std::string>{"pacat", "--server=" + pulse.server(), "--device=test_sink", "--format=s16le",
                                 "--rate=48000", "--channels=2", "--raw", file},
        options);
}

TEST(EngineAudio, AToneCrossesTheSessionInBothDirections) {
    orvo_test::PulseDaemon desktop;
    orvo_test::PulseDaemon viewer;
    if (!desktop.ok() || !viewer.ok()) GTEST_SKIP() << desktop.error() << viewer.error();
    orvo_test::TempDir dir("engine-audio-");
    struct Case {
        const char* name;
        bool fromDesktop;  // desktop output to the controller, else the controller's source to the desktop
        double hz;
    };
    for (const auto& c : {Case{"desktop to controller", true, 440}, Case{"controller to desktop", false, 660}}) {
        SCOPED_TRACE(c.name);
        RelayChild relay;
        ChildLines cd({peerProgram(), "controlled"}, pulseEnvironment(desktop, true));
        ChildLines cr({peerProgram(), "controller"}, pulseEnvironment(viewer, false));
        ASSERT_EQ(cd.request("init"), 0);
        ASSERT_EQ(cr.request("init"), 0);
        const auto hc = std::to_string(cd.request("create audio " + relay.address()));
        ASSERT_TRUE(cd.expect("room " + hc + " 2"));
        const auto hr = std::to_string(cr.request("login audio " + relay.address()));
        ASSERT_TRUE(cr.expect("room " + hr + " 2"));
        ASSERT_EQ(cr.request("start " + hr + " options"), 0);
        ASSERT_TRUE(cd.expect("peer " + hc + " 5"));
        if (c.fromDesktop) {
            ASSERT_EQ(cd.request("audio " + hc + " 0"), 0);
            ASSERT_EQ(cr.request("play " + hr + " 0 1.0"), 0);
        } else {
            ASSERT_EQ(cr.request("mic " + hr), 0);
            ASSERT_EQ(cd.request("speaker " + hc + " 1.0"), 0);
        }
        const auto file = dir.path() / "tone.raw";
        std::ofstream(file, std::ios::binary) << tone(c.hz, 4);
        auto& source = c.fromDesktop ? desktop : viewer;
        auto& target = c.fromDesktop ? viewer : desktop;
        const auto player = play(source, file.string());
        // Skip the first half second: streams start and buffers fill.
        record(target, 0.5);
        const auto recorded = record(target, 1.0);
        if (std::getenv("DUMP_AUDIO")) std::ofstream(std::string(std::getenv("DUMP_AUDIO")) + c.name[0], std::ios::binary) << recorded;
        const auto heard = analyse(recorded);
        EXPECT_GT(heard.voiced, 0.7) << "silence on the far side";
        EXPECT_NEAR(heard.hz, c.hz, c.hz * 0.05);
        cr.request("finalize");
        cd.request("finalize");
    }
}

}  // namespace
}  // namespace zodizazuvov::testing
