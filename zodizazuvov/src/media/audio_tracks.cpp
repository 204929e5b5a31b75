/*
 * Moves audio between PulseAudio streams and the peer link. The source's thread reads chunks,
 * wraps them with audioFramePayload() and hands them to its callback; the sink's thread takes what
 * push() queued, scales it and writes it out. Each destructor sets the stop flag, interrupts the
 * stream and only then joins.
 */
#include "audio_tracks.h"

#include "wire_protocol.h"

namespace zodizazuvov::media {

namespace {
constexpr std::size_t kMaxQueuedChunks = 25;  // 250 ms
}

std::string audioFramePayload(std::int32_t track, std::string_view pcm) {
    std::string out;
    // One kind byte and four track bytes precede the samples: 1920 bytes of pcm make a payload of
    // 1925.
    out.reserve(5 + pcm.size());
    out.push_back(static_cast<char>(wire::PeerKind::kAudioFrame));
    wire::appendI32(out, track);
    out.append(pcm);
    return out;
}

AudioSource::AudioSource(std::int32_t track, std::string device, std::function<bool(const std::string&)> send)
    : track_(track), device_(std::move(device)), send_(std::move(send)) {
    thread_ = std::thread([this] { run(); });
}

AudioSource::~AudioSource() {
    stop_ = true;
    stream_.interrupt();
    thread_.join();
}

void AudioSource::run() {
    std::string error;
    if (!stream_.open(PulseStream::Direction::kRecord, device_, &error)) return;
    std::string chunk;
    while (!stop_ && stream_.read(chunk)) {
        if (chunk.empty()) continue;
        if (send_(audioFramePayload(track_, chunk))) ++sent_;
    }
}

AudioSink::AudioSink(std::string device, float volume) : device_(std::move(device)), volume_(volume) {
    thread_ = std::thread([this] { run(); });
}

AudioSink::~AudioSink() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing the wait condition and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    stream_.interrupt();
    thread_.join();
}

void AudioSink::push(std::string_view pcm) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(pcm);
        while (queue_.size() > kMaxQueuedChunks) queue_.pop_front();
    }
    wake_.notify_one();
}

void AudioSink::run() {
    std::string error;
    if (!stream_.open(PulseStream::Direction::kPlayback, device_, &error)) return;
    for (;;) {
        std::string chunk;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Tested before the queue, so chunks still waiting at destruction are discarded.
            if (stop_) return;
            chunk = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so a slow device write does not hold up push().
        scaleSamples(chunk, volume_);
        if (!stream_.write(chunk)) return;
        ++played_;
    }
}

}  // namespace zodizazuvov::media
