#pragma once
// Audio of a session, either direction: an AudioSource records a PulseAudio
// source in 10 ms chunks and hands each to `send`; an AudioSink plays the
// chunks it is given on a PulseAudio sink at a volume. Chunks that find the
// link full are dropped (a gap beats a growing delay); a sink holding more
// than a quarter second drops the oldest.
//
// Threading: public members are thread-safe; each object owns one thread,
// joined by its destructor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pulse_stream.h"

namespace zodizazuvov::media {

class AudioSource {
public:
    // `send` gets whole audio frame payloads; false when not sent.
    AudioSource(std::int32_t track, std::string device, std::function<bool(const std::string&)> send);
    ~AudioSource();
    std::uint64_t chunksSent() const { return sent_; }

private:
    void run();

    const std::int32_t track_;
    const std::string device_;
    std::function<bool(const std::string&)> send_;
    PulseStream stream_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

class AudioSink {
public:
    AudioSink(std::string device, float volume);
    ~AudioSink();
    void push(std::string_view pcm);
    void setVolume(float volume) { volume_ = volume; }
    std::uint64_t chunksPlayed() const { return played_; }

private:
    void run();

    const std::string device_;
    std::atomic<float> volume_;
    PulseStream stream_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    std::atomic<std::uint64_t> played_{0};
    std::thread thread_;
};

// The peer payload of one audio chunk: kind, track, samples.
std::string audioFramePayload(std::int32_t track, std::string_view pcm);

}  // namespace zodizazuvov::media
