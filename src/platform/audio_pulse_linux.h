#pragma once

// PulseAudio building blocks shared by the output mute and the process
// volume (internal to the platform library: it pulls in libpulse headers).
// Everything here runs on the one thread that owns the main loop and context;
// `stop` is polled and may be null.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::audio {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kLogTag = "Utils.System";

// Filled by a success callback.
struct PulseOperationFlags {
    bool done = false;
    bool ok = false;
};

struct SinkInputVolume {
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
};

struct DefaultSinkQuery : PulseOperationFlags {
    std::string defaultSinkName;
    std::string ownProcessId;  // decimal getpid(), for the process volume
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    bool flatVolume = false;
    bool muted = false;
    std::int32_t sinkState = -1;  // 0 running, 1 idle, 2 suspended
    std::vector<SinkInputVolume> ownSinkInputs;
};

// One event-loop iteration of at most about 100 ms. False when stop was
// requested, the deadline has passed or the loop failed.
bool runPulseTick(pa_mainloop* loop, Clock::time_point deadline, const std::atomic<bool>* stop);

// Waits for `operation`'s callback to set flags.done; releases the
// operation. True only when done and ok before the deadline.
bool waitPulseOperation(pa_mainloop* loop, pa_context* context, pa_operation* operation, PulseOperationFlags& flags,
                        Clock::time_point deadline, const std::atomic<bool>* stop);

// Fills the default sink's name, index, flat-volume flag, mute flag and state.
bool queryDefaultSink(pa_mainloop* loop, pa_context* context, DefaultSinkQuery& query, Clock::time_point deadline,
                      const std::atomic<bool>* stop);

// Success callback for pa_context_* operations that take a PulseOperationFlags.
void onPulseSuccess(pa_context* context, int success, void* userdata);

}  // namespace platform::audio
