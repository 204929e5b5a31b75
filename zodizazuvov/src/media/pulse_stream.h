#pragma once
// One PulseAudio record or playback stream in the engine's audio format
// (16-bit little-endian stereo at 48 kHz, 10 ms chunks), on its own
// threaded main loop. The server comes from the usual client configuration
// (PULSE_SERVER, XDG_RUNTIME_DIR); a cookie named by
// ORVO_DESKTOP_PULSE_COOKIE is loaded for the desktop user's server.
//
// Threading: `read` and `write` are called from one thread; `interrupt` from
// any thread ends a waiting `read`/`write`.

#include <memory>
#include <string>
#include <string_view>

namespace zodizazuvov::media {

inline constexpr int kAudioRate = 48000;
inline constexpr int kAudioChannels = 2;
inline constexpr std::size_t kAudioChunkBytes = kAudioRate / 100 * kAudioChannels * 2;

class PulseStream {
public:
    enum class Direction { kRecord, kPlayback };

    PulseStream();
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // `device`: a source or sink name, or empty for the default one.
    bool open(Direction direction, const std::string& device, std::string* error);
    // Record: the next chunk of at most kAudioChunkBytes; false once the
    // stream failed or was interrupted.
    bool read(std::string& chunk);
    // Playback: queues the whole sample frames of the bytes (a stray tail is
    // dropped), waiting for room; false once failed or interrupted.
    bool write(std::string_view pcm);
    void interrupt();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Scales 16-bit samples in place; `volume` 1.0 leaves them as they are.
void scaleSamples(std::string& pcm, float volume);

}  // namespace zodizazuvov::media
