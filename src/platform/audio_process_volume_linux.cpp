// Volume of this process's own playback streams (get/setProcessAudioVolume).

#include "platform/audio_linux.h"

#include "platform/audio_pulse_linux.h"
#include "utils/log/log_line.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

using namespace audio;

// Serves reads and writes of the volume of this process's streams by handing each call to one
// worker thread, which owns the PulseAudio loop and connection. A caller queues a request, wakes
// the worker and waits on a future until a deadline. The worker connects if needed, lists the own
// streams on the default sink, reads or changes them and answers. A successful set also becomes
// the target, which the worker applies between requests to streams it has not handled yet. The
// mutex covers what callers and worker share; connection state and stream bookkeeping belong to
// the worker and need no lock.
constexpr auto kRequestBudget = std::chrono::milliseconds(1500);
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr auto kIdleTick = std::chrono::milliseconds(200);

// Held by shared_ptr because the caller may leave at its deadline while the worker still has the
// request in the queue or in hand. The deadline is fixed on submission, so time spent queued
// counts against it.
struct Request {
    float value = 0;
    bool isSet = false;
    Clock::time_point deadline;
    std::promise<std::pair<bool, float>> result;
    bool cancelled = false;  // guarded by the ProcessVolume mutex
};

bool isContextAlive(pa_context_state_t state) {
    return state == PA_CONTEXT_CONNECTING || state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME ||
           state == PA_CONTEXT_READY;
}

// Runs once per sink input with eol 0, then once more with eol positive at the end of the list or
// negative on an error. Since it can only lower `ok`, the caller must set that to true beforehand.
void onOwnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* query = static_cast<DefaultSinkQuery*>(userdata);
    if (eol != 0) {
        query->ok = eol > 0 && query->ok;
        query->done = true;
        return;
    }
    if (info == nullptr || info->sink != query->sinkIndex || info->proplist == nullptr) return;
    // The property is text, so the process id is compared as a string. Streams that carry no id
    // are skipped, not treated as an error.
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || query->ownProcessId != pid) return;
    if (info->has_volume && info->volume_writable && pa_cvolume_valid(&info->volume)) {
        query->ownSinkInputs.push_back({info->index, info->volume});
    } else {
        query->ok = false;  // a stream we may not change fails the whole listing
    }
}

// One per process: a worker thread with its own PulseAudio connection that
// serves get/set requests in arrival order and re-applies the last volume
// set to streams that appear later.
class ProcessVolume {
public:
    // The first get or set starts the worker; the function-local static makes that happen once
    // even when several threads call together.
    static ProcessVolume& instance() {
        static ProcessVolume volume;
        return volume;
    }

    ProcessVolume() {
        ORVO_LOG_INFO(kLogTag) << "process_audio_volume backend=start";
        try {
            worker_ = std::thread(&ProcessVolume::run, this);
        } catch (const std::system_error&) {
            // Without a worker every request fails after its deadline.
        }
    }

    // The flag is set before the wakeup so that a worker leaving its poll sees it. The join has to
    // come before the members go, since the worker uses them until run() returns.
    ~ProcessVolume() {
        stop_.store(true);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (wakeHandle_ != nullptr) pa_mainloop_wakeup(wakeHandle_);
        }
        if (worker_.joinable()) worker_.join();
    }

    // Blocks the caller until the worker answers or the 1.5 s budget is spent. Failure is {false,
    // 0}.
    std::pair<bool, float> submit(bool isSet, float value) {
        auto request = std::make_shared<Request>();
        request->value = value;
        request->isSet = isSet;
        request->deadline = Clock::now() + kRequestBudget;
        std::future<std::pair<bool, float>> future = request->result.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(request);
            if (wakeHandle_ != nullptr) pa_mainloop_wakeup(wakeHandle_);
        }
        if (future.wait_until(request->deadline) != std::future_status::ready) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The answer may arrive between the timed-out wait and taking the lock, so look once
            // more. handle() answers under the same mutex: either the result is ready here and is
            // returned, or the request is marked cancelled first and the worker records no target
            // for it. A set reported as failed here therefore does not become the target.
            if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                request->cancelled = true;
                return {false, 0.0f};
            }
        }
        try {
            return future.get();
        } catch (const std::future_error&) {
            return {false, 0.0f};  // the worker ended without answering
        }
    }

private:
    void run();
    void handle(const std::shared_ptr<Request>& request);
    void restoreIfNeeded();
    bool ensureConnected(Clock::time_point deadline);
    bool listOwnSinkInputs(DefaultSinkQuery& query, Clock::time_point deadline);
    bool applyVolume(const DefaultSinkQuery& query, bool restore, Clock::time_point deadline, float volume);
    void disconnect();

    // Called from the loop on the worker thread, hence no lock on dirty_. It only notes that
    // something changed; the listing is done later by restoreIfNeeded().
    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
        static_cast<ProcessVolume*>(userdata)->dirty_ = true;
    }

    std::mutex mutex_;
    std::deque<std::shared_ptr<Request>> queue_;  // guarded by mutex_
    pa_mainloop* wakeHandle_ = nullptr;           // guarded by mutex_
    float target_ = 0;                            // guarded by mutex_
    bool hasTarget_ = false;                      // guarded by mutex_

    // Worker thread only.
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Indexes of the own streams that already have the target, valid only together with
    // appliedSink_ and the current connection.
    std::set<std::uint32_t> appliedSet_;
    std::uint32_t appliedSink_ = PA_INVALID_INDEX;
    bool subscribed_ = false;
    // Set when streams may lack the target: at the start, after a new connection, a server event
    // or a failed set.
    bool dirty_ = true;
    Clock::time_point reconnectNotBefore_{};
    Clock::time_point restoreNotBefore_{};

    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// Waiting requests are all served before any restore or idle tick, because the loop starts over
// after each one.
void ProcessVolume::run() {
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeHandle_ = loop_;
    }
    while (!stop_.load()) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                request = queue_.front();
                queue_.pop_front();
            }
        }
        if (request) {
            handle(request);
            continue;
        }
        restoreIfNeeded();
        if (!runPulseTick(loop_, Clock::now() + kIdleTick, &stop_)) break;
    }
    disconnect();
    {
        // Cleared under the mutex before the loop is freed, so that submit() and the destructor
        // cannot wake a loop that no longer exists.
        std::lock_guard<std::mutex> lock(mutex_);
        wakeHandle_ = nullptr;
    }
    pa_mainloop_free(loop_);
    loop_ = nullptr;
}

void ProcessVolume::handle(const std::shared_ptr<Request>& request) {
    std::pair<bool, float> result{false, 0.0f};
    if (Clock::now() < request->deadline) {
        // A caller's request tries a lost server at once: the retry pause
        // only spaces the worker's own tries, and a volume set just after
        // the server came up would be refused and never applied.
        reconnectNotBefore_ = Clock::time_point{};
        DefaultSinkQuery query;
        query.ownProcessId = std::to_string(::getpid());
        if (listOwnSinkInputs(query, request->deadline)) {
            if (request->isSet) {
                if (applyVolume(query, false, request->deadline, request->value)) result = {true, request->value};
            } else if (query.ownSinkInputs.empty()) {
                // With no stream to measure, the answer is the last volume set, or full volume if
                // none was.
                std::lock_guard<std::mutex> lock(mutex_);
                result = {true, hasTarget_ ? target_ : 1.0f};
            } else {
                float loudest = 0;
                for (const SinkInputVolume& input : query.ownSinkInputs)
                    loudest = std::max(loudest, static_cast<float>(pa_sw_volume_to_linear(pa_cvolume_max(&input.volume))));
                // A stream can be amplified by another program: a linear 1.5 is reported as 1.0.
                // With channels at 0.2 and 0.7 the result is 0.7.
                result = {true, std::clamp(loudest, 0.0f, 1.0f)};
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the lock because the server work takes time. A set that finishes 1.6 s
    // after submission counts as failed even if the server took it, and the previous target stays.
    if (request->cancelled || Clock::now() >= request->deadline) result = {false, 0.0f};
    if (request->isSet) {
        if (result.first) {
            target_ = request->value;
            hasTarget_ = true;
        } else {
            // The server may have applied part of it: put the previous
            // target back on every own stream at the next restore.
            appliedSet_.clear();
            dirty_ = true;
            ORVO_LOG_WARN(kLogTag) << "process_audio_volume result=failed operation=set recovery="
                                   << (hasTarget_ ? "previous_target" : "unavailable");
        }
    }
    request->result.set_value(result);
}

// Connecting comes before the other checks, so an idle worker also regains a lost server by
// itself. Without a target dirty_ stays set, and the first successful set is followed by a
// restore.
void ProcessVolume::restoreIfNeeded() {
    const Clock::time_point deadline = Clock::now() + kRequestBudget;
    if (!ensureConnected(deadline) || !dirty_ || Clock::now() < restoreNotBefore_) return;
    float target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasTarget_) return;
        target = target_;
    }
    // Cleared before the listing, not after: a stream that appears while the listing runs sets it
    // again and gets another pass. The worker's own volume changes raise events too, but the extra
    // pass finds nothing to change and so ends there.
    dirty_ = false;
    DefaultSinkQuery query;
    query.ownProcessId = std::to_string(::getpid());
    if (listOwnSinkInputs(query, deadline) && applyVolume(query, true, deadline, target)) return;
    dirty_ = true;
    restoreNotBefore_ = Clock::now() + kRetryPause;
    ORVO_LOG_EVERY(utils::kLogWarn, kLogTag, 100) << "process_audio_volume result=failed operation=restore reason=server_or_scope";
}

// Returns true only with a ready, local and subscribed connection. Each attempt moves the next
// permitted one 500 ms on, unless handle() lifts that pause.
bool ProcessVolume::ensureConnected(Clock::time_point deadline) {
    if (context_ != nullptr && !isContextAlive(pa_context_get_state(context_))) disconnect();
    if (context_ == nullptr) {
        if (Clock::now() < reconnectNotBefore_) return false;
        reconnectNotBefore_ = Clock::now() + kRetryPause;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Process volume control");
        if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            disconnect();
            return false;
        }
        // Streams on a new connection count as unhandled, since disconnect() emptied the applied
        // set.
        dirty_ = true;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!isContextAlive(state) || !runPulseTick(loop_, deadline, &stop_)) {
            disconnect();
            return false;
        }
    }
    // A remote server's streams are not this process's output; the context
    // is kept so that this answer stays the same until it is lost.
    if (pa_context_is_local(context_) != 1) return false;
    if (!subscribed_) {
        pa_context_set_subscribe_callback(context_, &ProcessVolume::onEvent, this);
        PulseOperationFlags flags;
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        if (!waitPulseOperation(loop_, context_, pa_context_subscribe(context_, mask, onPulseSuccess, &flags), flags,
                                deadline, &stop_)) {
            disconnect();
            return false;
        }
        subscribed_ = true;
    }
    return true;
}

bool ProcessVolume::listOwnSinkInputs(DefaultSinkQuery& query, Clock::time_point deadline) {
    if (!ensureConnected(deadline)) return false;
    if (!queryDefaultSink(loop_, context_, query, deadline, &stop_)) return false;
    if (query.flatVolume) {
        // A stream's volume there moves the sink's own volume too.
        ORVO_LOG_EVERY(utils::kLogWarn, kLogTag, 100)
            << "process_audio_volume result=failed reason=flat_volume_master_side_effect";
        return false;
    }
    // The same query object now serves a second operation, so its completion flags start afresh;
    // the sink index found by the first is what the callback filters on.
    query.done = false;
    query.ok = true;
    return waitPulseOperation(loop_, context_, pa_context_get_sink_input_info_list(context_, onOwnSinkInput, &query),
                              query, deadline, &stop_);
}

// A set (`restore` false) covers every listed stream, a restore only those not yet handled on this
// sink. If the default sink changes, all of them count as new.
bool ProcessVolume::applyVolume(const DefaultSinkQuery& query, bool restore, Clock::time_point deadline, float volume) {
    bool allApplied = true;
    for (const SinkInputVolume& input : query.ownSinkInputs) {
        // A restore leaves streams already handled on this sink alone, so a
        // volume someone else gave them later is kept.
        if (restore && appliedSink_ == query.sinkIndex && appliedSet_.count(input.index)) continue;
        pa_cvolume wanted;
        // Every channel gets the same level, so a left/right difference is lost. PulseAudio's
        // scale is cubic: 0.5 becomes about 0.794 of 65536, or 52016.
        pa_cvolume_set(&wanted, input.volume.channels, pa_sw_volume_from_linear(volume));
        if (pa_cvolume_equal(&wanted, &input.volume)) continue;
        PulseOperationFlags flags;
        const bool ok = waitPulseOperation(
            loop_, context_, pa_context_set_sink_input_volume(context_, input.index, &wanted, onPulseSuccess, &flags),
            flags, deadline, &stop_);
        if (stop_.load() || Clock::now() >= deadline) return false;
        // One refused stream does not stop the others from being changed, but the call still fails
        // and the applied set is not updated.
        if (!ok) allApplied = false;
    }
    if (!allApplied) return false;
    appliedSink_ = query.sinkIndex;
    // Rebuilt from the listing instead of added to, which drops the indexes of streams that have
    // ended.
    appliedSet_.clear();
    for (const SinkInputVolume& input : query.ownSinkInputs) appliedSet_.insert(input.index);
    return true;
}

// Also used after a failed connect, when context_ may be null. Stream indexes mean nothing to
// another server, so the bookkeeping is reset in either case.
void ProcessVolume::disconnect() {
    if (context_ != nullptr) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    subscribed_ = false;
    appliedSet_.clear();
    appliedSink_ = PA_INVALID_INDEX;
}

}  // namespace

bool getProcessAudioVolume(float& volume) {
    volume = 0;
    auto [ok, value] = ProcessVolume::instance().submit(false, 0.0f);
    if (ok) volume = value;
    return ok;
}

bool setProcessAudioVolume(float volume) {
    // NaN would pass both range comparisons, hence the isfinite test. A rejected value does not
    // reach the worker, so the target is unchanged.
    if (!std::isfinite(volume) || volume < 0.0f || volume > 1.0f) {
        ORVO_LOG_WARN(kLogTag) << "process_audio_volume result=rejected operation=set reason=out_of_range";
        return false;
    }
    if (volume == 0.0f) volume = 0.0f;  // -0 counts as 0
    auto [ok, value] = ProcessVolume::instance().submit(true, volume);
    (void)value;
    if (ok) {
        ORVO_LOG_INFO(kLogTag) << "process_audio_volume result=success operation=set";
        return true;
    }
    ORVO_LOG_WARN(kLogTag) << "process_audio_volume result=failed operation=set reason=server_or_timeout server_effect=unconfirmed";
    return false;
}

}  // namespace platform
