#pragma once
// What both sides of the engine share: initialise and finalise, the handle
// table of rooms, the connection to the relay with its retries, and the
// rules for raising callbacks.
//
// Threading: public members are called from the program's threads (any of
// them). Room state is guarded by `mutex_`. Callbacks are raised only on the
// loop thread and never while `mutex_` is held, so a callback may call any
// operation. Finalise stops the loop thread before it returns.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_log.h"
#include "media/audio_tracks.h"
#include "media/video_receiver.h"
#include "media/video_sender.h"
#include "engine_loop.h"
#include "socket_util.h"
#include "test_hook.h"
#include "zodizazuvov/zodizazuvov.h"

namespace zodizazuvov {

struct VideoTrack {
    StreamerVideoCaptureParam param{};
    std::string settingName;  // copy of the named setting (captureType 2)
    int ownedFd = -1;         // our duplicate of a PipeWire descriptor
    std::shared_ptr<media::VideoSender> sender;  // null while nothing is captured
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
};

// How a capture's thread sends: its rate, its tile compression and the bit
// rate limit that a custom quality or the caller's limit sets.
media::VideoSender::Settings senderSettings(const StreamerVideoCaptureParam& param);

// Counters at the previous statistics answer, so rates cover the time since.
struct RateMark {
    std::chrono::steady_clock::time_point at;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t decoded = 0;
    std::uint64_t rendered = 0;
};

struct Room {
    std::uint32_t handle = 0;
    std::string token;
    std::vector<net::Endpoint> servers;
    std::chrono::milliseconds connectBudget{5000};
    std::chrono::milliseconds retryDelta{200};
    std::chrono::steady_clock::time_point deadline;
    std::size_t attempt = 0;
    std::shared_ptr<RelayLink> link;
    bool linkUp = false;
    bool joined = false;          // room created (controlled) or logged in (controller)
    bool sessionStarting = false;  // controller: start sent, no answer yet
    bool sessionUp = false;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    double roundTripMs = 0;  // last probe through the relay; 0 before the first answer
    std::map<int, RateMark> rateMarks;
    // Controlled side.
    std::map<std::uint32_t, VideoTrack> videoTracks;
    std::map<std::uint32_t, StreamerAudioCaptureParam> audioCaptures;
    std::map<std::uint32_t, StreamerAudioRenderParam> audioRenders;
    std::map<std::uint32_t, std::shared_ptr<media::AudioSource>> desktopAudio;  // the desktop's output, per track
    std::shared_ptr<media::AudioSink> controllerVoice;  // plays what the controller captures
    int iceLite = -1;
    int punchMode = 0;
    // Controller side.
    std::map<int, StreamerVideoRenderInfo> videoRenders;
    std::map<int, StreamerAudioRenderInfo> controllerAudioRenders;
    std::set<int> announcedVideoTracks;
    std::set<int> announcedAudioTracks;
    std::map<int, std::shared_ptr<media::VideoReceiver>> videoReceivers;
    std::map<int, std::pair<int, int>> frameSizes;  // the size last told to the program
    std::uint64_t frameSizeChanges = 0;             // sizes told to the program, over every track
    std::uint64_t videoFramesRefused = 0;           // frames of tracks beyond the decoder limit
    std::uint64_t trackAnnouncementsRefused = 0;    // announcements of tracks beyond their limits
    std::map<int, std::uint64_t> picturePixels;     // per track, the largest picture its decoder may hold
    std::uint64_t picturesRefused = 0;              // key frames beyond the decoders' picture limit
    int relayMode = -1;
    bool audioCapturing = false;
    StreamerAudioCaptureInfo audioCapture{};
    std::shared_ptr<media::AudioSource> microphone;
    std::map<int, std::shared_ptr<media::AudioSink>> audioSinks;  // per track, from AudioRenderStart
};

using Fire = std::vector<std::function<void()>>;

class EngineCore : protected LinkListener {
public:
    explicit EngineCore(Side side);
    ~EngineCore() override;

    int initialize(const char* logPath, const char* configPath, const char* suffix);
    void finalize();
    bool initialized() const;
    int version(const char** text, int* length);

protected:
    using RoomPtr = std::shared_ptr<Room>;

    // Hook-aware entry into an operation: the failure a rule asks for, after
    // any delay rule. Call before acting.
    std::optional<int> hookBefore(std::string_view op);
    // Schedules the events that "on <op> raise" rules ask for.
    void hookAfter(std::string_view op, std::uint32_t handle);
    // The same in two steps, for an op that acts on the loop thread: read the
    // rules when the op is called, schedule their events once it has acted.
    std::vector<HookTrigger> hookTriggers(std::string_view op);
    void scheduleTriggers(const std::vector<HookTrigger>& triggers, std::uint32_t handle);

    // Registers a new room (state under mutex_) and starts connecting. `first`
    // runs on the loop thread before the connect starts, so whatever it
    // raises comes before every event of the connection.
    std::uint32_t addRoom(RoomPtr room, std::function<void(std::uint32_t)> first = {});
    RoomPtr findRoom(std::uint32_t handle);  // caller holds mutex_
    // Removes the room and closes its link; no callback for it follows.
    RoomPtr removeRoom(std::uint32_t handle);

    // Sends a peer frame (kind byte + body) on the room's link.
    // Waits while the link is full (unless on the loop thread or told not
    // to: a stop must never wait behind data the relay holds back).
    int sendPeer(std::uint32_t handle, std::string_view prefix, std::string_view body, bool requireSession,
                 bool mayWait = true);
    // Media from a capture or render thread: never waits, neither for the
    // engine's lock (a track is stopped while it is held) nor for the link;
    // false when the frame was not sent, also when the link is full.
    bool sendMedia(std::uint32_t handle, std::string_view payload);
    // Bytes queued on the room's link; negative without a session.
    long mediaQueue(std::uint32_t handle);
    // Called with mutex_ held on the loop thread: answers a probe or takes
    // the round trip from its reply. False for other peer kinds.
    bool onProbeFrame(Room& room, wire::PeerKind kind, std::string_view body);

    // Checks and sends one payload of a data channel during the session.
    int sendData(std::string_view op, std::uint32_t handle, wire::Channel channel, const char* data, int len);
    // Tells the peer the session ends, with a PeerUnavailableReason.
    void sendStop(std::uint32_t handle, std::int32_t reason);

    // The start of ExchangeXInterface: test rules from the environment, the
    // hook's failure, a missing table. False when the exchange must fail.
    bool exchangeAllowed(std::string_view op, const void* callbacks);

    // What CreateRoom and LoginRoom are given, checked and turned into a
    // room; null (and a log line under `what`) when it is unusable.
    struct RoomRequest {
        std::string_view token;
        const char* const* servers = nullptr;
        const std::int32_t* serverLengths = nullptr;
        std::int32_t serverCount = 0;
        std::int32_t connectTimeoutMs = 0;
        std::int32_t retryDeltaMs = 0;
    };
    RoomPtr makeRoom(std::string_view what, const RoomRequest& request);

    // Called with mutex_ held: forgets the room and closes its link.
    void dropRoom(std::uint32_t handle);
    // Called with mutex_ held: closes the room's link and joins again after
    // the retry delta; false (nothing done) once the connect budget is spent.
    bool rejoinLater(Room& room);

    // A signalling push (no name) or a report event, for either table.
    template <typename Callbacks>
    static void pushHookMessage(const Callbacks& cb, std::uint32_t handle, const HookMessage& message, Fire& fire) {
        fire.push_back([cb, handle, message] {
            const auto& [name, text] = message;
            if (name.empty() && cb.onSignalPush) cb.onSignalPush(handle, text.data(), static_cast<int>(text.size()));
            if (!name.empty() && cb.onReportEvent) {
                cb.onReportEvent(handle, name.data(), static_cast<int>(name.size()), text.data(),
                                 static_cast<int>(text.size()));
            }
        });
    }

    // Side-specific reactions, called on the loop thread with mutex_ held;
    // they change the room and put the callbacks to raise into `fire`, which
    // runs once mutex_ is released.
    virtual void onJoinStart(Room& room, Fire& fire) = 0;  // link up: send create or login
    virtual void onConnectGaveUp(Room& room, Fire& fire) = 0;
    virtual void onRelayLost(Room& room, Fire& fire) = 0;
    virtual void onRelayFrame(Room& room, const wire::FrameView& frame, Fire& fire) = 0;
    // `code`: the error code of a capture failure.
    virtual void onHookEvent(Room& room, HookEvent event, int code, Fire& fire) = 0;
    // A signalling push or a report event for a joined room.
    virtual void onHookMessage(Room& room, const HookMessage& message, Fire& fire) = 0;
    virtual void onFinalize() {}

    // Raises the collected callbacks in order; stops as soon as the engine
    // was finalised (a callback may finalise it).
    void runAll(Fire& fire);

    const Side side_;
    mutable std::timed_mutex mutex_;
    std::map<std::uint32_t, RoomPtr> rooms_;
    EngineLoop loop_;
    EngineLog log_;
    bool initialized_ = false;

private:
    void connectNext(std::uint32_t handle);
    void probeRooms();
    void raise(HookEvent event, std::uint32_t handle, int code);
    void deliver(std::uint32_t handle, const HookMessage& message);

    void onLinkConnected(std::uint32_t handle) override;
    void onLinkConnectFailed(std::uint32_t handle, int error) override;
    void onLinkFrame(std::uint32_t handle, const wire::FrameView& frame) override;
    void onLinkClosed(std::uint32_t handle) override;

    std::uint32_t nextHandle_ = 1;
};

// Copies `length` bytes, or nothing for a null pointer or a length of 0 or less.
std::string_view textOf(const char* data, std::int32_t length);

// The usable "host:port" addresses of a room's signalling server list; a
// missing length means the text is NUL-terminated.
std::vector<net::Endpoint> parseSignalServers(const char* const* servers, const std::int32_t* lengths,
                                              std::int32_t count);

}  // namespace zodizazuvov
