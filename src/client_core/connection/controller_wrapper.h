#pragma once

// The client's one binding of the streaming engine's controller table.
// It binds the engine once (init), logs in to signalling rooms, starts and
// stops engine sessions, sends on the data channels, and turns every engine
// callback into a copied record published on one of its signals.
//
// Threading: the operations run on the calling thread, except StopSession
// and ExitRoom, which are posted to the client's render runner; connect and
// disconnect are called on the GUI thread only. Engine
// callbacks arrive on the engine's thread; their data is copied there and
// the signals are emitted on the GUI thread (ClientCore::postMainThreadTask),
// except text and file data, which are emitted on the client control thread.
// A callback that arrives while no ClientCore exists is dropped.
//
// The object is never moved or copied: the engine keeps the address of its
// callback table. ClientCore owns one and calls release() before destroying
// it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_core/connection/engine_events.h"
#include "shared/business/business_api/proxy_config.h"
#include "shared/protocols/qz_pb/connect.pb.h"
#include "utils/thread_runtime/signal.h"
#include "zodizazuvov/zodizazuvov.h"

namespace shared::feature_flags {
class FeatureHelper;
}

// The room part of the backend's room reply.
struct RoomLoginRequest {
    std::string token;
    std::string streamer_config;
    std::vector<std::string> signaling_list;
    std::vector<std::string> sni_required_signaling_list;
    int32_t ws_connect_timeout_ms = 0;
    int32_t max_reconnect_delta = 0;
    std::string report_token;
    int32_t streamer_retry_delta_ms = 0;
    std::string report_url;
    std::string report_server_address;
};

// What the connection session hands to connect(); the capture fields are the
// video model's connect configuration.
struct SessionStartRequest {
    uint32_t handle = 0;
    std::string sourceId;
    int32_t refreshRate = 60;
    int32_t fps = 2;
    int32_t videoQuality = 0;
    int32_t autoFrameQuality = 0;
    bool cursorCapture = false;
    int32_t resolutionWidth = -1;
    int32_t resolutionHeight = -1;
    int32_t localWidth = 1920;
    int32_t localHeight = 1080;
    int32_t channelKind = 1;  // exactly one connect flag: 1, 2, 8 or 16
    bool trueColor = false;
    bool enableHdr = false;
    int32_t maxCustomBitrate = 0;
    bool remoteAssist = false;
    std::string clientVersion;
    std::string timeZone;
};

// The network proxy the room login hands to the engine: type 0 (none)
// unless the settings name a proxy with a host and a port of a kind the
// engine knows.
struct EngineProxy {
    int32_t type = 0;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
};
// What connect() adds to a request from this machine.
struct ConnectOptionsContext {
    int32_t maxDisplayRefreshRate = 60;  // the frame rate asked for is capped to it
    std::string deviceId;                // this machine's device id, empty when unknown
    std::vector<qz_pb::DecoderCap> decoders;
};
// The session's opening options; none for a channel kind other than exactly
// 1, 2, 8 or 16.
std::optional<qz_pb::ConnectOptions> buildConnectOptions(const SessionStartRequest& request,
                                                         const ConnectOptionsContext& context,
                                                         const shared::feature_flags::FeatureHelper* features);

EngineProxy engineProxyFromSettings(const shared::business_api::ProxyConfig& config);
// A playback volume the engine accepts: 0 to 1, else 1.
float engineAudioVolume(float stored);

class ControllerWrapper {
public:
    ControllerWrapper();
    ~ControllerWrapper();
    ControllerWrapper(const ControllerWrapper&) = delete;
    ControllerWrapper& operator=(const ControllerWrapper&) = delete;

    utils::Signal<const ConnectionVideo> videoTrackSignal;
    utils::Signal<const ConnectionAudio> audioTrackSignal;
    utils::Signal<const ConnectionFrameRectWithTrack> frameRectSignal;
    utils::Signal<const StreamerStateCodeChangeNotify> stateCodeSignal;
    utils::Signal<const RoomNotification> roomStateSignal;
    utils::Signal<const PeerConnectionNotification> peerStateSignal;
    utils::Signal<const ConnectionPush> signalPushSignal;
    utils::Signal<const ConnectionData> controlDataSignal;
    utils::Signal<const ConnectionCustomCursor> customCursorSignal;
    utils::Signal<const ConnectionSecureDesktopState> secureDesktopSignal;
    // Emitted on the control runner: disconnection waits for calls in flight.
    utils::Signal<const ConnectionData> textDataSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const ConnectionData> fileDataSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const ConnectionData> binaryDataSignal;
    utils::Signal<const ConnectionStatistics> statisticsSignal;
    utils::Signal<const DualNegotiateCapability> dualNegotiateSignal;
    utils::Signal<const DataChannelNotification> dataChannelSignal;
    utils::Signal<const ConnectionData> appDataSignal;

    // 0 on success or when already bound; -1 when the engine offers no table
    // or a text cannot be converted; otherwise Init's code. A failed Init is
    // not hidden by a later call: the next call tries Init again.
    int init(const std::wstring& logDirectory, const std::wstring& logSessionId);
    void release();

    uint32_t loginRoom(const RoomLoginRequest& request);
    // Starts the engine session with the request's options, this machine's
    // decoders (queried from the engine; a failed query only leaves the list
    // empty) and device id. A stop of the same handle still waiting on the
    // render runner is let run first (at most 5000 ms, else false): the
    // engine keeps one session per room and would end the new one with it.
    bool connect(const SessionStartRequest& request, const shared::feature_flags::FeatureHelper* features);
    // Whether the decoders found at the last session start decode 4:4:4.
    bool isTrueColorSupported() const { return trueColor_.load(); }
    // This machine's device id for the session options (the signed-in
    // identity's); none set: the options carry an empty id.
    void setLocalDeviceIdProvider(std::function<std::string()> provider) { deviceIdProvider_ = std::move(provider); }
    std::string localDeviceId() const { return deviceIdProvider_ ? deviceIdProvider_() : std::string(); }
    // The local displays' highest refresh rate (XRandR by default).
    void setDisplayRefreshRateQuery(std::function<int32_t()> query) { refreshRateQuery_ = std::move(query); }
    void disconnect(uint32_t handle);
    void exitRoom(uint32_t handle);

    bool sendControlData(uint32_t handle, const std::string& bytes);
    bool sendTextData(uint32_t handle, std::string_view bytes);
    bool sendCustomData(uint32_t handle, std::string_view bytes);
    bool sendBinaryData(uint32_t handle, const std::string& bytes);
    // Playback at the volume of the client's preferences ("global/volume",
    // 1.0 when unset or out of range).
    int startAudioRender(uint32_t handle, int32_t track);
    int stopAudioRender(uint32_t handle, int32_t track);
    int startAudioCapture(uint32_t handle, int32_t first, int32_t second, int32_t third);
    int stopAudioCapture(uint32_t handle, int32_t value);
    void requestQosStats(uint32_t handle);
    // Control-stream bytes of the engine, on the GUI thread: the secure
    // desktop state and the cursor shape get their own events, everything
    // else (unparsable bytes too) goes on controlDataSignal unchanged.
    void dispatchControlData(const ConnectionData& data);
    bool setRelayMode(uint32_t handle, bool enabled);
    std::string version();

    // Video rendering into native windows (GUI thread only; the engine calls
    // run on the render runner). A start is posted; a stop waits at most
    // 5000 ms and returns the engine's code when the engine refuses it.
    int startVideoRender(uint32_t handle, void* window, int32_t track, int32_t renderMode, bool skipStop);
    int stopVideoRender(uint32_t handle, int32_t track);
    bool releaseVideoWindow(void* window);
    bool hasRenderWindow(void* window) const { return windowTracks_.count(window) != 0; }

    bool isBound() const { return engine_.load() != nullptr; }
    bool isInitialized() const { return initialized_.load(); }

private:
    struct RenderTask {
        uint32_t handle = 0;
        std::shared_ptr<std::atomic<bool>> wanted;
    };
    std::vector<qz_pb::DecoderCap> queryDecoderCapabilities(int32_t refreshRate);
    // False when a stop of `handle` posted earlier has not run within the wait.
    bool awaitPendingStop(uint32_t handle);
    // Stops every track of `handle` before the session or room goes.
    void stopSessionRenders(uint32_t handle);

    std::atomic<StreamerControllerInterface*> engine_{nullptr};
    std::atomic<bool> initialized_{false};
    std::atomic<bool> trueColor_{false};
    std::function<std::string()> deviceIdProvider_;
    std::function<int32_t()> refreshRateQuery_;
    StreamerControllerCallbacks callbacks_{};
    std::map<void*, RenderTask> renderTasks_;
    std::map<void*, int32_t> windowTracks_;
    // Stops posted to the render runner, by handle; set once the engine ran one.
    std::map<uint32_t, std::shared_ptr<std::atomic<bool>>> pendingStops_;
};

// Text of an engine buffer: a null pointer or a non-positive length is an
// empty text, whatever the other argument says.
std::string engineText(const char* data, int length);

// The frame rectangle record of an engine viewport.
ConnectionFrameRectWithTrack frameRectFromViewPort(uint32_t handle, uint32_t track, const ViewPort& view);
