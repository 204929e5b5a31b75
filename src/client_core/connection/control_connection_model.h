#pragma once

// The controller side of a connection to one device, as the features see
// it: owns the device's connection session and the peer feature levels, runs
// the echo handshake on the control-data stream once "CONTROL_DATA_CHANNEL"
// opens (a request at once, then every 500 ms while the peer is connected,
// at most 30), answers the peer's echo requests, and routes the protocol
// messages of the session to its events. Thirty unanswered echoes end the
// attempt: the model publishes pbConnectFailedSignal and its connection
// state becomes failed.
//
// It also follows the controlled side's own upgrade: the peer reports its
// start (-6) and the end of the package's decompression (-8); while an
// upgrade is pending the session neither retries nor reports the loss of the
// connection, and the model reconnects when the feature showing the upgrade
// finishes it. System metrics and the peer's other error reports are parsed
// on the GUI thread and published there.
//
// Threading: created, used and destroyed on the GUI thread. Its retry runner
// ("ControlPbRetry") only ticks the echo timer and posts each attempt to the
// GUI thread. textMessageSignal and fileMessageSignal are emitted on the
// client control thread and track their calls, so disconnecting from them
// waits for a call in flight.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/connection/control_connection_session.h"
#include "client_core/connection/guest_text_message_handler.h"
#include "client_core/connection/video_session_options.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/thread_runner.h"
#include "utils/thread_runtime/weak_callback.h"

enum class ControlConnectionState : int32_t {
    kNone = 0,
    kConnecting = 1,
    kConnected = 2,
    kFailed = 3,
};

// The last failure of the connection, for the features that show it.
struct ConnectFailure {
    int32_t code = 0;
    std::string message;
    std::string time;  // UTC, "%Y-%m-%dT%H:%M:%SZ"
};

struct PbConnectFailure {
    std::string deviceId;
    std::string reason;  // "timeout"
    int32_t attempts = 0;
};

// Why the controlled device is asked to update itself (release trigger).
enum class ReleaseTriggerScene : int32_t {
    kFunction = 0,
    kForce = 1,
    kRemind = 2,
};

class ControlConnectionClipboardHelper;

class ControlConnectionModel : public utils::thread_runtime::WeakCallbackOwner,
                               public std::enable_shared_from_this<ControlConnectionModel> {
public:
    static constexpr int32_t kMaxEchoAttempts = 30;
    static constexpr int64_t kEchoIntervalMs = 500;

    ControlConnectionModel(std::string deviceId, int32_t platform, std::string name,
                           shared::misc::DeviceControlMode mode = shared::misc::DeviceControlMode::kUserDevice);
    ~ControlConnectionModel();

    utils::Signal<> pbConnectedSignal;
    utils::Signal<const PbConnectFailure> pbConnectFailedSignal;
    utils::Signal<> binaryChannelOpenedSignal;
    utils::Signal<const qz_pb::Message> messageSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const qz_pb::Message> textMessageSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const qz_pb::Message> fileMessageSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const qz_pb::Message> portMappingFrameSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const ConnectionStatistics> statisticsSignal;
    utils::Signal<const ConnectErrorMessage> connectErrorSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const NotifyConnectedError> connectFailedSignal;
    utils::Signal<const SystemMetricsData> systemMetricsSignal;
    utils::Signal<const ConnectionCustomCursor> customCursorSignal;
    utils::Signal<const ConnectionSecureDesktopState> secureDesktopStateSignal;
    utils::Signal<> controlledUpgradeStartedSignal;
    utils::Signal<> upgradeDecompressedSignal;
    utils::Signal<const int> upgradeStepSignal;
    utils::Signal<const ReportErrorInfo> reportErrorSignal;
    // Whether clipboard file transfer is allowed on this connection.
    utils::Signal<const bool> clipboardFileTransferSignal;
    // The media tracks of this device's engine session; every video track
    // also counts as the connection's success.
    utils::Signal<const ConnectionVideo> videoTrackSignal;
    utils::Signal<const ConnectionAudio> audioTrackSignal;
    // The connection counts as connected (a video track or the echo answer),
    // with the model as sender, on the thread that reported it.
    utils::Signal<const NotifyConnected> connectedSignal;
    // Whether the current session crosses borders (its bit rate is capped).
    utils::Signal<const bool> internationalConnectSignal;
    // The controlled device was bound under an alias.
    utils::Signal<const NotifyDeviceBind> deviceBindSignal;
    // The session's set of connect flags changed (GUI thread).
    utils::Signal<> connectFlagsChangedSignal;
    // The session's own events, passed on so that features listen to the
    // model only. The peer connection is up (engine handle), after the
    // model started its clipboard and statistics for it.
    utils::Signal<const uint32_t> peerConnectedSignal;
    // The session's engine handle changed (0 after leaving the room).
    utils::Signal<const uint32_t> sessionHandleChangedSignal;
    // The room was left or the connection closed; the model's own state
    // already says so when a subscriber hears it.
    utils::Signal<const ConnectionClosedNotification> connectionClosedSignal;
    // A retry or an upgrade reconnect started (GUI thread; the caller's
    // thread for an upgrade reconnect).
    utils::Signal<> reconnectingSignal;
    // A connection progress step.
    utils::Signal<const int32_t> connectionStepSignal;
    // Events of the current engine session: the frame rectangle of a
    // track, the engine's dual-negotiation capability, and the raw data of
    // the control stream (after the session parsed it) and of the binary
    // stream.
    utils::Signal<const ConnectionFrameRectWithTrack> frameRectSignal;
    utils::Signal<const DualNegotiateCapability> dualNegotiateSignal;
    utils::Signal<const ConnectionData> controlDataSignal;
    utils::Signal<const ConnectionData> binaryDataSignal;

    void startControlSession(const ControlConnectionStartRequest& request);
    // Remote assistance: the desktop channel on the room the join reply
    // names; connecting from now on. `verifyCode` is the partner's code the
    // room was joined with (empty after a confirmation), kept for the
    // saved partners.
    void connectRemoteAssist(const ControlConnectionStartRequest& request, const VideoSessionOptions& options,
                             const std::string& verifyCode = {});
    const std::string& remoteAssistCode() const { return remoteAssistCode_; }
    // The desktop session is done: with no other channel left the engine
    // session ends and the room is left; while file transfer, the terminal
    // or port mapping still use the connection, the peer only stops
    // capturing.
    void stopControlSession();
    // Connecting from now on; `fromCommandLine` marks the device as driven
    // by the command line for good. Clears the last failure.
    void markConnecting(bool fromCommandLine);
    // Publishes the connection as connected and reports it.
    void notifyConnectedSuccess();
    // Announces a session start again on a connection that is already up
    // (the desktop joins file transfer or port mapping): connecting from
    // now on, the last failure cleared.
    void activateHomeControlSession();
    // The time of the last start request (UTC "%Y-%m-%dT%H:%M:%SZ"), or now
    // when none is stored; the stored text is cleared.
    std::string takeRequestTimestamp();

    // Channels sharing the connection (connect flags).
    void addConnectFlags(uint32_t bits) { session_->addConnectFlags(bits); }
    bool hasConnectFlags(uint32_t bits) const { return session_->hasConnectFlags(bits); }
    bool hasOpenChannel() const;
    // Removes the bits only when all are set (false otherwise); ends the
    // connection when no channel is left.
    bool closeChannel(uint32_t bits);

    // One id for the steps of one connect attempt: made on first use, kept
    // until taken.
    std::string connectRequestId();
    std::string takeConnectRequestId();

    const std::optional<std::string>& startTimeText() const { return startTimeText_; }
    const std::optional<ConnectFailure>& lastFailure() const { return lastFailure_; }
    bool isCliInitiated() const { return cliInitiated_; }
    uint32_t sessionHandle() const { return session_->sessionHandle(); }
    bool isPeerConnected() const { return session_->isP2PConnected(); }
    bool hasVideoTrackForSession() const;
    std::vector<int32_t> videoTrackIndexes() const { return videoTracks_; }
    std::optional<int32_t> audioTrackIndex() const;
    // True when the decoders found at the last session start decode 4:4:4.
    bool localDecoderSupports444() const;
    std::optional<int64_t> nextMessageSequence() { return static_cast<int64_t>(session_->nextMessageSequence()); }
    bool sendControlData(const std::string& bytes) { return session_->sendControlData(bytes); }
    bool sendBinaryData(const std::string& bytes) { return session_->sendBinaryData(bytes); }
    bool setRelayMode(bool relay) { return session_->setRelayMode(relay); }
    // The session window's capture settings for the next engine session start.
    void sendVideoConnectConfig(const VideoConnectConfig& config) { session_->setVideoConnectConfig(config); }
    // Statistics are polled every 500 ms while a consumer has subscribed and
    // the peer is connected; each report arrives on statisticsSignal.
    void acquireQosSubscription(const std::string& consumer);
    void releaseQosSubscription(const std::string& consumer);
    const std::string& candidateType() const { return candidateType_; }
    bool isQosPolling() const { return qosRoundScheduled_; }

    // Asks the controlled side for its general and setting metrics; the
    // answer arrives on systemMetricsSignal. Nothing is sent to a peer
    // without system metrics.
    void requestSystemMetrics();

    // The controlled side's upgrade, from the features showing it.
    void stopControlledUpgradeAcquire();
    void reconnectIfUpgradePending(const std::string& source);
    void finishControlledUpgrade(const std::string& source, int32_t step);
    bool isUpgradePending() const { return upgradePending_.load(); }
    // Reconnects after the controlled side's upgrade (a new token and room).
    void reconnect(const std::string& source);
    // Asks the backend to trigger the release update of the controlled
    // device; the outcome is only logged.
    void sendRealseTrigger(bool immediate, ReleaseTriggerScene scene);

    bool isPbConnected() const { return pbConnected_; }
    ControlConnectionState connectionState() const { return state_; }
    int32_t echoAttempts() const { return attempts_; }
    std::shared_ptr<shared::feature_flags::FeatureHelper> featureHelper() const { return features_; }
    ControlConnectionSession* session() const { return session_.get(); }
    const std::string& deviceId() const { return deviceId_; }
    shared::misc::DeviceControlMode controlMode() const { return session_->controlMode(); }
    int32_t platform() const { return platform_; }
    const std::string& deviceName() const { return name_; }
    void setDeviceName(const std::string& name) { name_ = name; }
    void setPlatform(int32_t platform) {
        platform_ = platform;
        session_->setPlatform(platform);
    }
    // The attempt's outcome, reported by the session for the analytics.
    void reportConnectionResult(bool success, int32_t errorCode, int32_t screenCount, const std::string& version,
                                bool fromFavourite) {
        session_->reportConnectionResult(success, errorCode, screenCount, version, fromFavourite);
    }
    void resetErrorReportData() { session_->resetErrorReportData(); }

    // A model the model context let go: its posted work is dropped, and
    // holders of a stale pointer can tell. Never registered again.
    bool isLive() const { return live_.load(); }
    bool isRemoteAssist() const { return remoteAssist_; }
    void setRemoteAssist(bool remoteAssist);
    // Where a remote-assistance connection was started from (a saved
    // favourite and its text); the connection report carries it.
    void setRemoteAssistSource(bool fromFavorite, const std::string& text);
    int32_t remoteAssistFromFavorite() const { return remoteAssistFromFavorite_ ? 1 : 0; }
    const std::string& remoteAssistText() const { return remoteAssistText_; }
    // The current session's international-connection flag, as its room
    // login gave it; every login's flag is published on
    // internationalConnectSignal.
    bool isInternationalConnect() const { return session_->isInternationalConnect(); }
    // Sends a protocol message on the text channel, or the custom channel.
    bool sendDomainMessage(const qz_pb::Message& message, bool custom);
    // The same for a message serialised already.
    bool sendSerializedMessage(std::string_view bytes, bool custom);
    ControlConnectionClipboardHelper* clipboardHelper() const { return clipboard_.get(); }
    // Blocks or resumes clipboard sync on this connection (viewing mode).
    void syncClipboardState(bool blocked);
    // Media of the connection; the engine's results unchanged.
    int startAudioRender(int32_t track) { return session_->startAudioRender(track); }
    int stopAudioRender(int32_t track) { return session_->stopAudioRender(track); }
    int startAudioCapture() { return session_->startAudioCapture(); }
    int stopAudioCapture() { return session_->stopAudioCapture(); }
    void revoke();

private:
    void onPbConnectReset();
    void onPbChannelOpened();
    void startPbConnectTimer();
    void dispatchPbConnectTick(uint64_t generation);
    void runPbConnectAttempt(uint64_t generation);
    void onSimpleActionMessage(qz_pb::Message& message);
    // Runs the task on the GUI thread while the model lives.
    void postToMainThread(std::function<void()> task);
    void markPbConnected();
    void stopPbConnectTimer(bool logSuccess);
    void onTextPbMessage(const qz_pb::Message& message);
    void handleSystemMetricsMessage(const qz_pb::Message& message);
    void handleUpgradeTextPbMessage(const qz_pb::Message& message);
    void onReportError(const qz_pb::Message& message);
    void onFilePbMessage(const qz_pb::Message& message);
    void onControlPbMessage(const qz_pb::Message& message);
    void onStatistics(const ConnectionStatistics& statistics);
    void startQosPolling(uint32_t handle);
    void stopQosPolling();
    void pollConnectionStatistics(uint32_t handle, const utils::thread_runtime::CallbackGuardPtr& guard);
    void onPeerConnected(const uint32_t& handle);
    void onSessionHandleChanged(const uint32_t& handle);
    void onNotifyConnected(const NotifyConnected& connected);
    // The engine session ended, the room may stay joined.
    void onSignalRoomLeft();
    void onConnectionClosed(const ConnectionClosedNotification& closed);
    void onConnectError(const ConnectErrorMessage& error);
    void onConnectFailed(const NotifyConnectedError& error);
    void onBinaryChannelOpened();
    void onConnectionVideo(const ConnectionVideo& video);
    void onConnectionAudio(const ConnectionAudio& audio);
    // Accepts track records of the current engine session only.
    bool acceptsTrack(uint32_t handle, const char* kind) const;
    void clearTracks();
    void reportVideoConnectResult(bool success, int32_t code);
    void subscribeStreamer(bool connect);
    void onCustomCursor(const ConnectionCustomCursor& cursor) { customCursorSignal.emit(nullptr, cursor); }
    void onSecureDesktopState(const ConnectionSecureDesktopState& state) {
        secureDesktopStateSignal.emit(nullptr, state);
    }
    void subscribe(bool connect);
    void onInternationalConnect(const bool& international);
    void onDeviceBind(const NotifyDeviceBind& bind) { deviceBindSignal.emit(nullptr, bind); }
    // Every attempt of the session counts as connecting from its start.
    void onAttemptStarted() { markConnecting(false); }

    const std::string deviceId_;
    int32_t platform_;
    // The engine session already published as connected (0: none).
    uint32_t connectedHandle_ = 0;
    std::string name_;
    std::atomic<bool> live_{true};
    std::shared_ptr<shared::feature_flags::FeatureHelper> features_;
    std::unique_ptr<ControlConnectionSession> session_;
    std::unique_ptr<ControlConnectionClipboardHelper> clipboard_;
    bool remoteAssist_ = false;
    bool remoteAssistFromFavorite_ = false;
    std::string remoteAssistText_;
    std::string remoteAssistCode_;
    std::atomic<bool> upgradePending_{false};
    std::unique_ptr<utils::thread_runtime::IThreadRunner> retryRunner_;
    utils::thread_runtime::TaskHandle echoTimer_;
    std::atomic<uint64_t> generation_{1};
    std::atomic<uint64_t> pendingTick_{0};
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> qosGuards_;
    uint32_t qosHandle_ = 0;
    int32_t qosConsumers_ = 0;
    bool qosRoundScheduled_ = false;
    std::string candidateType_;
    int32_t attempts_ = 0;
    bool pbConnected_ = false;
    ControlConnectionState state_ = ControlConnectionState::kNone;
    uint32_t videoHandle_ = 0;
    int32_t audioTrack_ = -1;
    std::vector<int32_t> videoTracks_;
    int64_t startTimeMs_ = 0;
    bool cliInitiated_ = false;
    std::string connectRequestId_;
    std::optional<std::string> startTimeText_;
    std::optional<std::string> requestTimestamp_;
    std::optional<ConnectFailure> lastFailure_;
};
