#include "pulse_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace zodizazuvov::media {

struct PulseStream::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool interrupted = false;

    ~Impl() {
        if (loop) pa_threaded_mainloop_stop(loop);
        if (stream) pa_stream_unref(stream);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }

    static void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

    // With the loop locked: waits until `ready` or a failure.
    template <typename Ready, typename Failed>
    bool waitFor(Ready ready, Failed failed) {
        while (!ready()) {
            if (failed() || interrupted) return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    bool contextFailed() const {
        const auto state = pa_context_get_state(context);
        return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    }
    bool streamFailed() const {
        const auto state = pa_stream_get_state(stream);
        return contextFailed() || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    }
};

PulseStream::PulseStream() : impl_(std::make_unique<Impl>()) {}
PulseStream::~PulseStream() = default;

bool PulseStream::open(Direction direction, const std::string& device, std::string* error) {
    Impl& d = *impl_;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) return false;
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "zodizazuvov");
    if (!d.context) return false;
    if (const char* cookie = std::getenv("ORVO_DESKTOP_PULSE_COOKIE"); cookie && *cookie) {
        if (pa_context_load_cookie_from_file(d.context, cookie) < 0) {
            if (error) *error = "cookie";
            return false;
        }
    }
    pa_context_set_state_callback(
        d.context, [](pa_context*, void* loop) { Impl::signal(static_cast<pa_threaded_mainloop*>(loop)); }, d.loop);
    pa_threaded_mainloop_lock(d.loop);
    bool ok = pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(d.loop) >= 0 &&
              d.waitFor([&] { return pa_context_get_state(d.context) == PA_CONTEXT_READY; },
                        [&] { return d.contextFailed(); });
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kAudioRate, kAudioChannels};
        d.stream = pa_stream_new(d.context, direction == Direction::kRecord ? "capture" : "playback", &spec, nullptr);
        ok = d.stream != nullptr;
    }
    if (ok) {
        auto wake = [](pa_stream*, void* loop) { Impl::signal(static_cast<pa_threaded_mainloop*>(loop)); };
        auto wakeSized = [](pa_stream*, std::size_t, void* loop) { Impl::signal(static_cast<pa_threaded_mainloop*>(loop)); };
        pa_stream_set_state_callback(d.stream, wake, d.loop);
        pa_stream_set_read_callback(d.stream, wakeSized, d.loop);
        pa_stream_set_write_callback(d.stream, wakeSized, d.loop);
        // Small buffers: audio follows the picture within tens of milliseconds.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(kAudioChunkBytes);
        attr.tlength = static_cast<std::uint32_t>(kAudioChunkBytes * 8);
        // After an underrun playback waits for 40 ms to be queued again: a
        // pause, where playing on would drop what arrives late.
        attr.prebuf = static_cast<std::uint32_t>(kAudioChunkBytes * 4);
        attr.minreq = static_cast<std::uint32_t>(-1);
        const char* name = device.empty() ? nullptr : device.c_str();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        ok = (direction == Direction::kRecord ? pa_stream_connect_record(d.stream, name, &attr, flags)
                                              : pa_stream_connect_playback(d.stream, name, &attr, flags, nullptr, nullptr)) >= 0 &&
             d.waitFor([&] { return pa_stream_get_state(d.stream) == PA_STREAM_READY; }, [&] { return d.streamFailed(); });
    }
    if (!ok && error) *error = pa_strerror(pa_context_errno(d.context));
    pa_threaded_mainloop_unlock(d.loop);
    return ok;
}

bool PulseStream::read(std::string& chunk) {
    Impl& d = *impl_;
    pa_threaded_mainloop_lock(d.loop);
    bool ok = d.waitFor([&] { return pa_stream_readable_size(d.stream) > 0; }, [&] { return d.streamFailed(); });
    chunk.clear();
    if (ok) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        ok = pa_stream_peek(d.stream, &data, &bytes) >= 0;
        if (ok && data) chunk.assign(static_cast<const char*>(data), bytes);
        if (ok && bytes > 0) {
            if (!data) chunk.assign(bytes, '\0');  // a hole: silence
            pa_stream_drop(d.stream);
        }
    }
    pa_threaded_mainloop_unlock(d.loop);
    return ok;
}

bool PulseStream::write(std::string_view pcm) {
    Impl& d = *impl_;
    // Only whole sample frames can be queued: a stray tail would never fit
    // and keep this loop waiting for room it cannot use.
    constexpr std::size_t kFrameBytes = kAudioChannels * 2;
    pcm = pcm.substr(0, pcm.size() - pcm.size() % kFrameBytes);
    pa_threaded_mainloop_lock(d.loop);
    bool ok = true;
    while (ok && !pcm.empty()) {
        ok = d.waitFor([&] { return pa_stream_writable_size(d.stream) > 0; }, [&] { return d.streamFailed(); });
        if (!ok) break;
        const std::size_t bytes = std::min(pcm.size(), pa_stream_writable_size(d.stream)) / kFrameBytes * kFrameBytes;
        if (bytes == 0) {
            if (d.interrupted) {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(d.loop);
            continue;
        }
        ok = pa_stream_write(d.stream, pcm.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
        pcm.remove_prefix(bytes);
    }
    pa_threaded_mainloop_unlock(d.loop);
    return ok;
}

void PulseStream::interrupt() {
    Impl& d = *impl_;
    if (!d.loop) return;
    pa_threaded_mainloop_lock(d.loop);
    d.interrupted = true;
    pa_threaded_mainloop_signal(d.loop, 0);
    pa_threaded_mainloop_unlock(d.loop);
}

void scaleSamples(std::string& pcm, float volume) {
    if (!(volume >= 0.f) || volume == 1.f) return;
    const float factor = std::min(volume, 4.f);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t sample;
        std::memcpy(&sample, pcm.data() + i, 2);
        const float scaled = std::clamp(sample * factor, -32768.f, 32767.f);
        sample = static_cast<std::int16_t>(std::lround(scaled));
        std::memcpy(pcm.data() + i, &sample, 2);
    }
}

}  // namespace zodizazuvov::media
