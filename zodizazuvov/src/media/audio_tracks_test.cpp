// The audio sink against a private PulseAudio daemon with a null sink.
#include "audio_tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pulse_daemon.h"

namespace zodizazuvov::media {
namespace {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A peer's chunk that ends inside a sample frame (1 to 3 stray bytes) must
// neither stall playback nor keep the sink's thread from ending.
TEST(AudioSink, AChunkEndingInsideASampleFrameIsPlayedAndTheSinkStillStops) {
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    for (std::size_t stray : {1u, 2u, 3u}) {
        auto sink = std::make_unique<AudioSink>("", 1.f);
        sink->push(std::string(kAudioChunkBytes + stray, '\0'));
        sink->push(std::string(kAudioChunkBytes, '\0'));
        const bool played = waitFor([&] { return sink->chunksPlayed() >= 2; }, std::chrono::seconds(5));
        if (!played) {
            (void)sink.release();  // its thread is stuck: joining it would hang the test
            FAIL() << "playback stalled with " << stray << " stray bytes";
        }
        sink.reset();
    }
}

// A chunk of one sample value throughout.
std::string chunkOf(std::int16_t sample) {
    std::string pcm(kAudioChunkBytes, '\0');
    for (std::size_t at = 0; at < pcm.size(); at += 2) std::memcpy(&pcm[at], &sample, 2);
    return pcm;
}

// A sink whose device stops playing (suspended) keeps the newest 25 chunks
// of what arrives meanwhile and drops the older ones: once the device plays
// again, the last 25 chunks are heard in order, the 26th from last is not.
TEST(AudioSink, ASinkThatFallsBehindKeepsTheNewest25Chunks) {
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    // A sink at the engine's own rate, so that samples arrive unchanged.
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=exact", "rate=48000", "channels=2",
                           "format=s16le"})
                  .exitCode,
              0);
    std::mutex mutex;
    std::map<std::int16_t, std::size_t> heard;  // sample value -> samples
    std::vector<std::int16_t> order;            // values in the order first heard
    AudioSource monitor(0, "exact.monitor", [&](const std::string& payload) {
        std::lock_guard lock(mutex);
        for (std::size_t at = 5; at + 2 <= payload.size(); at += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, payload.data() + at, 2);
            if (sample != 0 && heard[sample]++ == 0) order.push_back(sample);
        }
        return true;
    });
    const auto wholeChunk = [&](std::int16_t sample) {
        std::lock_guard lock(mutex);
        const auto found = heard.find(sample);
        return found != heard.end() && found->second >= kAudioChunkBytes / 2;
    };
    auto sink = std::make_unique<AudioSink>("exact", 1.f);
    // Playing and heard before the device stops; the thread then waits on a
    // full stream with a full queue behind it.
    constexpr std::int16_t kWarmUp = 0x7f00;
    ASSERT_TRUE(waitFor(
        [&] {
            sink->push(chunkOf(kWarmUp));
            return wholeChunk(kWarmUp);
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(pulse.pactl({"suspend-sink", "exact", "1"}).exitCode, 0);

    constexpr int kChunks = 60;
    const auto sampleOf = [](int chunk) { return static_cast<std::int16_t>(chunk * 256); };
    for (int chunk = 1; chunk <= kChunks; ++chunk) sink->push(chunkOf(sampleOf(chunk)));
    ASSERT_EQ(pulse.pactl({"suspend-sink", "exact", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return wholeChunk(sampleOf(kChunks)); }, std::chrono::seconds(20)))
        << "the newest chunk is played";
    for (int chunk = kChunks - 24; chunk <= kChunks; ++chunk) {
        EXPECT_TRUE(wholeChunk(sampleOf(chunk))) << "chunk " << chunk;
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard.count(sampleOf(kChunks - 25)), 0u) << "the 26th chunk from last was dropped";
    std::erase(order, kWarmUp);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "chunks are played in the order they came";
}

}  // namespace
}  // namespace zodizazuvov::media
