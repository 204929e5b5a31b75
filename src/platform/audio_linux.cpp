// Default-output mute (setSystemAudioMute). The process volume lives in
// audio_process_volume_linux.cpp; both build on audio_pulse_linux.

#include "platform/audio_linux.h"

#include "platform/audio_pulse_linux.h"
#include "platform/user_context.h"
#include "utils/log/log_line.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

using namespace audio;

// Where a root caller finds the desktop user's PulseAudio server.
struct PulseSession {
    UserProcessContext user;
    std::string server;
    std::string cookiePath;
    bool cookieRequired = false;
};

struct DefaultOutputMuteResult {
    bool applied = false;
    std::optional<bool> previousMute;
};

// Publishes the attempt's result exactly once; a worker that ends without
// publishing reports failure.
class ResultPublisher {
public:
    explicit ResultPublisher(std::promise<DefaultOutputMuteResult> promise) : promise_(std::move(promise)) {}
    ~ResultPublisher() { publish({}); }
    void publish(const DefaultOutputMuteResult& result) {
        if (published_) return;
        published_ = true;
        promise_.set_value(result);
    }

private:
    std::promise<DefaultOutputMuteResult> promise_;
    bool published_ = false;
};

class DefaultOutputMuteController {
public:
    static DefaultOutputMuteController& instance() {
        static DefaultOutputMuteController controller;
        return controller;
    }
    ~DefaultOutputMuteController() { stop(); }

    // Callers of the entry hold this for the whole call: replacing a running
    // worker thread object from two threads at once would end the program.
    std::mutex& callMutex() { return callMutex_; }

    DefaultOutputMuteResult apply(bool mute, std::optional<PulseSession> session) {
        stop();
        std::promise<DefaultOutputMuteResult> promise;
        std::future<DefaultOutputMuteResult> future = promise.get_future();
        stopRequest_ = std::make_shared<std::atomic<bool>>(false);
        try {
            worker_ = std::thread(&DefaultOutputMuteController::workerMain, this, mute, std::move(session),
                                  std::move(promise), stopRequest_);
        } catch (const std::system_error& error) {
            ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=user code=" << error.code().value();
            return {};
        }
        return future.get();
    }

    void stop() {
        if (stopRequest_) stopRequest_->store(true);
        {
            std::lock_guard<std::mutex> lock(loopMutex_);
            if (loop_ != nullptr) pa_mainloop_wakeup(loop_);
        }
        if (worker_.joinable()) worker_.join();
    }

    void publishLoop(pa_mainloop* loop) {
        std::lock_guard<std::mutex> lock(loopMutex_);
        loop_ = loop;
    }

private:
    void workerMain(bool mute, std::optional<PulseSession> session, std::promise<DefaultOutputMuteResult> promise,
                    std::shared_ptr<std::atomic<bool>> stop);
    void runDefaultOutputMute(bool mute, const PulseSession* session, ResultPublisher& publisher,
                              const std::atomic<bool>* stop);

    std::mutex callMutex_;
    std::mutex loopMutex_;
    pa_mainloop* loop_ = nullptr;  // guarded by loopMutex_
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> stopRequest_;
};

void DefaultOutputMuteController::workerMain(bool mute, std::optional<PulseSession> session,
                                             std::promise<DefaultOutputMuteResult> promise,
                                             std::shared_ptr<std::atomic<bool>> stop) {
    ResultPublisher publisher(std::move(promise));
    try {
        if (session) {
            runUserThread(session->user, [&] { runDefaultOutputMute(mute, &*session, publisher, stop.get()); });
        } else {
            runDefaultOutputMute(mute, nullptr, publisher, stop.get());
        }
    } catch (const std::system_error& error) {
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=user code=" << error.code().value();
    } catch (...) {
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=user reason=exception";
    }
}

// False (with its log line) when the cookie may not be used; `useCookie`
// tells whether there is one to load.
bool checkCookie(const PulseSession& session, bool& useCookie) {
    useCookie = false;
    if (!std::filesystem::path(session.cookiePath).has_root_directory()) {
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=cookie reason=path";
        return false;
    }
    struct stat info {};
    if (::stat(session.cookiePath.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && !session.cookieRequired) return true;
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=cookie code=" << error;
        return false;
    }
    if (!S_ISREG(info.st_mode) || ::access(session.cookiePath.c_str(), R_OK) != 0) {
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=cookie reason=user_access";
        return false;
    }
    useCookie = true;
    return true;
}

struct WatchState {
    bool eventPending = true;
    pa_mainloop* loop = nullptr;
};

void onWatchEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
    auto* state = static_cast<WatchState*>(userdata);
    state->eventPending = true;
    pa_mainloop_wakeup(state->loop);
}

// Mutes the default sink again when it resumes unmuted inside the window.
void watchSuspendedSink(pa_mainloop* loop, pa_context* context, Clock::time_point deadline,
                        const std::atomic<bool>* stop) {
    WatchState state;
    state.loop = loop;
    pa_context_set_subscribe_callback(context, onWatchEvent, &state);
    PulseOperationFlags subscribed;
    if (!waitPulseOperation(loop, context,
                            pa_context_subscribe(context,
                                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                                     PA_SUBSCRIPTION_MASK_SERVER),
                                                 onPulseSuccess, &subscribed),
                            subscribed, deadline, stop))
        return;
    for (;;) {
        if (stop->load() || Clock::now() >= deadline || pa_context_get_state(context) != PA_CONTEXT_READY) return;
        if (state.eventPending) {
            state.eventPending = false;
            DefaultSinkQuery query;  // the default sink may have changed meanwhile
            if (!queryDefaultSink(loop, context, query, deadline, stop)) return;
            if (query.sinkState == PA_SINK_RUNNING && !query.muted) {
                PulseOperationFlags flags;
                const bool ok = waitPulseOperation(
                    loop, context, pa_context_set_sink_mute_by_index(context, query.sinkIndex, 1, onPulseSuccess, &flags),
                    flags, deadline, stop);
                if (ok) {
                    ORVO_LOG_INFO(kLogTag) << "system_audio_mute result=reapplied reason=sink_resumed";
                } else {
                    ORVO_LOG_WARN(kLogTag)
                        << "system_audio_mute result=failed operation=reapply reason=server_or_timeout";
                }
                return;
            }
            if (query.sinkState == PA_SINK_RUNNING) {
                deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(200));
            }
        }
        if (!runPulseTick(loop, deadline, stop)) return;
    }
}

void DefaultOutputMuteController::runDefaultOutputMute(bool mute, const PulseSession* session,
                                                       ResultPublisher& publisher, const std::atomic<bool>* stop) {
    if (stop->load()) return;
    bool useCookie = false;
    if (session != nullptr && !checkCookie(*session, useCookie)) return;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1500);
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return;
    publishLoop(loop);
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Default output mute");

    // Every way out releases the context, withdraws the loop and frees it.
    auto cleanUp = [&]() {
        if (context != nullptr) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        publishLoop(nullptr);
        pa_mainloop_free(loop);
    };
    if (context == nullptr) return cleanUp();
    if (useCookie && pa_context_load_cookie_from_file(context, session->cookiePath.c_str()) < 0) {
        ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=cookie";
        return cleanUp();
    }
    if (pa_context_connect(context, session ? session->server.c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return cleanUp();
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) break;
        if (state != PA_CONTEXT_CONNECTING && state != PA_CONTEXT_AUTHORIZING && state != PA_CONTEXT_SETTING_NAME)
            return cleanUp();
        if (!runPulseTick(loop, deadline, stop)) return cleanUp();
    }
    // Only a local server's default sink is this machine's output.
    if (pa_context_is_local(context) != 1) return cleanUp();
    DefaultSinkQuery query;
    if (!queryDefaultSink(loop, context, query, deadline, stop)) return cleanUp();

    const bool previous = query.muted;
    DefaultOutputMuteResult result{true, previous};
    if (previous != mute) {
        PulseOperationFlags flags;
        if (!waitPulseOperation(loop, context,
                                pa_context_set_sink_mute_by_index(context, query.sinkIndex, mute ? 1 : 0,
                                                                  onPulseSuccess, &flags),
                                flags, deadline, stop)) {
            ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed reason=server_or_timeout server_effect=unconfirmed";
            result.applied = false;
            cleanUp();
            publisher.publish(result);
            return;
        }
    }
    if (!mute || query.sinkState != PA_SINK_SUSPENDED || stop->load()) {
        cleanUp();
        publisher.publish(result);
        return;
    }
    // A suspended sink may come back with its mute reset by whoever resumed
    // it; the caller gets its answer now and the watch runs on.
    publisher.publish(result);
    watchSuspendedSink(loop, context, Clock::now() + std::chrono::seconds(5), stop);
    cleanUp();
}

// Builds the root caller's connection target; an errno value on failure.
std::optional<PulseSession> makePulseSession(int& errorCode) {
    std::error_code error;
    std::optional<uid_t> owner = getRuntimeDirectoryOwner(error);
    if (!owner) {
        errorCode = error ? error.value() : EACCES;
        return std::nullopt;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        errorCode = EACCES;
        return std::nullopt;
    }
    std::optional<UserProcessContext> user = makeUserProcessContext(*owner, error);
    if (!user) {
        errorCode = error.value();
        return std::nullopt;
    }
    std::string home;
    for (const std::string& entry : user->environment) {
        if (entry.rfind("HOME=", 0) == 0) {
            home = entry.substr(5);
            break;
        }
    }
    PulseSession session;
    const char* cookie = std::getenv("ORVO_DESKTOP_PULSE_COOKIE");
    if (cookie != nullptr && *cookie != '\0') {
        session.cookiePath = cookie;
        session.cookieRequired = true;
    } else {
        const char* configHome = std::getenv("ORVO_DESKTOP_CONFIG_HOME");
        const std::filesystem::path base =
            configHome != nullptr ? std::filesystem::path(configHome) : std::filesystem::path(home) / ".config";
        if (!base.has_root_directory()) {
            errorCode = EINVAL;
            return std::nullopt;
        }
        session.cookiePath = (base / "pulse" / "cookie").string();
    }
    session.server = "unix:" + (std::filesystem::path(runtime) / "pulse" / "native").string();
    session.user = std::move(*user);
    return session;
}

}  // namespace

bool setSystemAudioMute(bool mute, bool& previousMuted) {
    DefaultOutputMuteController& controller = DefaultOutputMuteController::instance();
    std::lock_guard<std::mutex> call(controller.callMutex());
    controller.stop();

    std::optional<PulseSession> session;
    if (::geteuid() == 0) {
        int errorCode = 0;
        session = makePulseSession(errorCode);
        if (!session) {
            ORVO_LOG_WARN(kLogTag) << "system_audio_mute result=failed stage=identity code=" << errorCode;
            return false;
        }
    }
    DefaultOutputMuteResult result = controller.apply(mute, std::move(session));
    if (result.previousMute) previousMuted = *result.previousMute;
    return result.applied;
}

}  // namespace platform
