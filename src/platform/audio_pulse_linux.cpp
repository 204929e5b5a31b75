/*
 * Drives PulseAudio's asynchronous requests to completion on the calling thread. A request is
 * started with a flags struct as its userdata, and waitPulseOperation then runs the main loop in
 * short ticks until the callback sets done, the operation or context drops out of its working
 * state, or a tick returns false. The default-sink query chains two such requests, because the
 * second needs the name the first one brings. Callbacks write into the struct from inside a tick,
 * so it must outlive the wait.
 */
#include "platform/audio_pulse_linux.h"

#include <sys/time.h>

namespace platform::audio {

namespace {

void ignoreTimeEvent(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<DefaultSinkQuery*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) query->defaultSinkName = info->default_sink_name;
    query->ok = !query->defaultSinkName.empty();
    query->done = true;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<DefaultSinkQuery*>(userdata);
    // PulseAudio reports a sink with eol 0, then calls once more with eol positive at the end of
    // the list or negative on error; only that last call completes the query.
    if (eol != 0) {
        query->ok = eol > 0 && query->sinkIndex != PA_INVALID_INDEX;
        query->done = true;
        return;
    }
    if (info == nullptr) return;
    query->sinkIndex = info->index;
    query->flatVolume = (info->flags & PA_SINK_FLAT_VOLUME) != 0;
    query->muted = info->mute != 0;
    query->sinkState = static_cast<std::int32_t>(info->state);
}

}  // namespace

void onPulseSuccess(pa_context*, int success, void* userdata) {
    auto* flags = static_cast<PulseOperationFlags*>(userdata);
    flags->done = true;
    flags->ok = success != 0;
}

bool runPulseTick(pa_mainloop* loop, Clock::time_point deadline, const std::atomic<bool>* stop) {
    if ((stop != nullptr && stop->load()) || Clock::now() >= deadline) return false;
    // A one-shot timer 100 ms ahead bounds the blocking iteration, so stop
    // requests and deadlines are seen even when PulseAudio stays silent.
    timeval wake{};
    if (gettimeofday(&wake, nullptr) != 0) return false;
    wake.tv_usec += 100000;
    // Carries into the seconds: 950000 becomes 1050000, so one second more and 50000 left.
    if (wake.tv_usec >= 1000000) {
        wake.tv_sec += 1;
        wake.tv_usec -= 1000000;
    }
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_time_event* timer = api->time_new(api, &wake, ignoreTimeEvent, nullptr);
    if (timer == nullptr) return false;
    const int result = pa_mainloop_iterate(loop, 1, nullptr);
    api->time_free(timer);
    return result >= 0;
}

bool waitPulseOperation(pa_mainloop* loop, pa_context* context, pa_operation* operation, PulseOperationFlags& flags,
                        Clock::time_point deadline, const std::atomic<bool>* stop) {
    if (operation == nullptr) return false;
    while (!flags.done) {
        if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) break;
        if (pa_context_get_state(context) != PA_CONTEXT_READY) break;
        if (!runPulseTick(loop, deadline, stop)) break;
    }
    // Once cancelled, the operation no longer calls back into flags that the caller may have
    // destroyed.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return flags.done && flags.ok && Clock::now() < deadline;
}

bool queryDefaultSink(pa_mainloop* loop, pa_context* context, DefaultSinkQuery& query, Clock::time_point deadline,
                      const std::atomic<bool>* stop) {
    if (!waitPulseOperation(loop, context, pa_context_get_server_info(context, onServerInfo, &query), query, deadline,
                            stop))
        return false;
    // The first request left done set; without this reset the second wait would skip its loop,
    // cancel the sink lookup and report success with no sink data.
    query.done = false;
    query.ok = false;
    return waitPulseOperation(loop, context,
                              pa_context_get_sink_info_by_name(context, query.defaultSinkName.c_str(), onSinkInfo, &query),
                              query, deadline, stop);
}

}  // namespace platform::audio
