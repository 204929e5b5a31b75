// The audio sink against a private PulseAudio daemon with a null sink.
#include "audio_tracks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace zodizazuvov::media
