#pragma once

// One controller-side connection to one device: fetches the room token from
// the business backend, logs in to the device's signalling room, starts the
// engine session, follows the room and peer states, and republishes the
// engine events of its own engine session as typed signals. Token failures
// are refetched every 3000 ms, room and peer failures retried at once; an
// attempt gives up after five retries. A remote-assistance connection logs
// in with the room of the backend's join reply and, on a retry, asks the
// backend to renew that room's token instead of asking for a new room.
//
// Threading: owned by ControlConnectionModel and used on the GUI thread.
// Text and file data arrive on the client control thread; they read the
// current handle through an atomic copy. Backend replies are posted to the
// GUI thread and dropped once the session is gone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client_core/connection/connection_report.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/connection/device_control_mode.h"
#include "client_core/connection/video_session_options.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace shared::business_api {
struct RoomResponse;
struct ConnectOtherDeviceResponse;
}
namespace shared::feature_flags {
class FeatureHelper;
}

enum class ControlConnectionStatus : int32_t {
    kIdle = 0,
    kHttpRequesting = 1,
    kSignalServerLogining = 2,
    kSignalServerLogined = 4,
    kP2PConnecting = 5,
    kP2PConnected = 6,
};

// Connect flags: the channels that share a connection.
inline constexpr uint32_t kConnectFlagDesktop = 1;
inline constexpr uint32_t kConnectFlagFileTransfer = 2;
inline constexpr uint32_t kConnectFlagTerminal = 8;
inline constexpr uint32_t kConnectFlagPortMapping = 16;

struct ControlConnectionStartRequest {
    bool force_join = false;
    bool need_real_connect = true;
    std::string source;
    std::string source_id;
    uint32_t connect_flag = kConnectFlagDesktop;  // the channel this start serves
};

// The capture and display settings the session window hands over; the
// session keeps the last one and copies it into the next engine session
// start. A resolution of -1 follows the remote screen, 0 the local one.
struct VideoConnectConfig {
    int32_t refreshRate = 0;
    int32_t fps = 0;
    int32_t videoQuality = 0;
    int32_t autoFrameQuality = 0;
    bool cursorCapture = false;
    bool secondFlag = false;
    int32_t resolutionWidth = -1;
    int32_t resolutionHeight = -1;
    int32_t localWidth = 1920;
    int32_t localHeight = 1080;
    bool trueColor = false;
    bool enableHdr = false;
    int32_t maxCustomBitrate = 0;

    bool operator==(const VideoConnectConfig&) const = default;
};

struct ConnectErrorMessage {
    bool remoteAssist = false;
    std::string deviceId;
    int32_t code = 0;
    std::string message;
};

struct NotifyConnectedError {
    std::string deviceId;
    int32_t code = 0;
    int32_t extra = 0;
};

// The connection counts as connected: the engine session it concerns and
// the device.
struct NotifyConnected {
    uint32_t sessionHandle = 0;
    std::string deviceId;
};

struct ConnectionClosedNotification {
    uint32_t handle = 0;
    int32_t peerState = 0;
    int32_t roomState = 0;
    int32_t streamerCode = 0;
};

class ControlConnectionSession : public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr int32_t kMaxRetries = 5;
    static constexpr uint32_t kRefetchDelayMs = 3000;

    ControlConnectionSession(std::string deviceId, shared::misc::DeviceControlMode mode,
                             shared::feature_flags::FeatureHelper* features, std::function<bool()> upgradePending);
    ~ControlConnectionSession();

    utils::Signal<const ConnectErrorMessage> connectErrorSignal;
    utils::Signal<const NotifyConnectedError> connectFailedSignal;
    // notifyConnectedSuccess, with the session as sender.
    utils::Signal<const NotifyConnected> connectedSignal;
    utils::Signal<> reconnectingSignal;
    utils::Signal<const int32_t> stepNoticeSignal;
    utils::Signal<const DualNegotiateCapability> dualNegotiateSignal;
    utils::Signal<const ConnectionData> controlDataSignal;
    utils::Signal<const ConnectionStatistics> statisticsSignal;
    utils::Signal<const qz_pb::Message> textMessageSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const qz_pb::Message> fileMessageSignal{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const qz_pb::Message> controlMessageSignal;
    // A message of the peer's signalling data, on both: nothing in the
    // client reads the first, the model passes the second on.
    utils::Signal<const qz_pb::Message> appMessageSignal;
    utils::Signal<const qz_pb::Message> pbMessageSignal;
    utils::Signal<> pbResetSignal;
    utils::Signal<> pbConnectedSignal;
    // The attempt's data were cleared: the engine session ended (the room
    // may still be joined), or a reconnect after the peer's upgrade starts.
    utils::Signal<> roomResetSignal;
    utils::Signal<qz_pb::Message> simpleActionSignal;
    utils::Signal<const uint32_t> p2pConnectedSignal;
    utils::Signal<const uint32_t> handleSignal;
    utils::Signal<const ConnectionClosedNotification> closedSignal;
    utils::Signal<> binaryChannelOpenSignal;
    utils::Signal<const ConnectionData> binaryDataSignal;
    utils::Signal<const ConnectionCustomCursor> customCursorSignal;
    utils::Signal<const ConnectionSecureDesktopState> secureDesktopStateSignal;
    utils::Signal<const ConnectionFrameRectWithTrack> frameRectSignal;
    utils::Signal<const bool> internationalConnectSignal;
    utils::Signal<const NotifyDeviceBind> deviceBindSignal;
    // A connection attempt started: a start that wants a real connection, a
    // remote-assistance login, an upgrade reconnect, or activate().
    utils::Signal<> attemptStartedSignal;
    // The set of connect flags changed.
    utils::Signal<> connectFlagsChangedSignal;

    void startControlDevice(const ControlConnectionStartRequest& request);
    // Announces a start again on a connection that is already up.
    void activate() { attemptStartedSignal.emit(this); }
    // Remote assistance: logs in to the room the join reply names and starts
    // the engine session once the room reports "logged in".
    void startRemoteAssistConnection(const ControlConnectionStartRequest& request, const VideoSessionOptions& options);
    void setRemoteAssist(bool remoteAssist) { remoteAssist_ = remoteAssist; }
    bool isRemoteAssist() const { return remoteAssist_; }
    bool isInternationalConnect() const { return internationalConnect_; }
    // The room token of the last remote-assistance room login.
    const std::string& remoteAssistRoomToken() const { return remoteAssistRoomToken_; }
    const std::string& remoteAssistDeviceId() const { return remoteAssistDeviceId_; }
    // Ends the engine session (the room stays joined) and clears the
    // attempt's data; false when it was already done since the last start.
    bool terminate();
    // Ends the engine session, keeps the room, clears the attempt's data.
    void stopP2PConnection();
    void exitRoom();
    // Publishes connectedSignal for the current engine session.
    void notifyConnectedSuccess();
    shared::misc::DeviceControlMode controlMode() const { return controlMode_; }
    // After the controlled side's upgrade: leaves the room and connects
    // again with a new token under the given source id.
    void reconnectAfterUpgrade(const std::string& sourceId);
    // The owner is going: an upgrade no longer counts as pending.
    void clearUpgradePendingQuery() {
        upgradePending_ = [] { return false; };
    }

    // The attempt's outcome as the video side sees it: reported to the
    // analytics when the connection's primary channel is remote control;
    // the attempt data are cleared in every case.
    void reportConnectionResult(bool success, int32_t errorCode, int32_t screenCount,
                                const std::string& controlledVersion, bool remoteAssistFromFavourite);
    // What reportConnectionResult sends for the current attempt, short of
    // the local settings and input devices it adds.
    ConnectionResultReport connectionResultReport(bool success, int32_t errorCode, const std::string& controlledVersion,
                                                  bool remoteAssistFromFavourite) const;
    // The device the attempt controls: the publisher of a remote-assistance
    // room, else the session's device.
    const std::string& controlledDeviceId() const { return remoteAssist_ ? remoteAssistDeviceId_ : deviceId_; }
    void resetErrorReportData();
    void setPlatform(int32_t platform) { platform_ = platform; }
    // The device name the first-frame report carries.
    void setDeviceNameProvider(std::function<std::string()> provider) { deviceName_ = std::move(provider); }
    const ConnectionAttemptRecord& attemptRecord() const { return attempts_; }
    const std::string& errorType() const { return errorType_; }
    int32_t errorCode() const { return errorCode_; }

    uint32_t sessionHandle() const { return handle_.load(); }
    bool isP2PConnected() const;
    ControlConnectionStatus status() const;
    uint64_t nextMessageSequence() { return ++messageSequence_; }
    int32_t retryCount() const { return retryCount_; }

    void addConnectFlags(uint32_t bits);
    bool removeConnectFlags(uint32_t bits);
    bool hasConnectFlags(uint32_t bits) const { return (connectFlags_ & bits) == bits; }
    bool hasNoConnectFlags() const;
    // The desktop session is done with the connection.
    void releaseControlChannel();
    uint32_t connectFlags() const { return connectFlags_; }
    void setVideoConnectConfig(const VideoConnectConfig& config) { videoConnectConfig_ = config; }
    const VideoConnectConfig& videoConnectConfig() const { return videoConnectConfig_; }

    bool sendControlData(const std::string& bytes);
    bool sendBinaryData(const std::string& bytes);
    // Relayed or direct transport for the current engine session; false
    // without one.
    bool setRelayMode(bool relay);
    bool sendPbMessage(const qz_pb::Message& message, bool custom);
    bool sendSerializedMessage(std::string_view bytes, bool custom);
    void requestQosStats(uint32_t handle);

    // Video render requests of the connection's models, for the current
    // engine session (-1 without one).
    int startVideoRender(void* window, int32_t track, int32_t renderMode, bool skipStop);
    int stopVideoRender(int32_t track);
    bool releaseVideoWindow(void* window);
    // Audio of the current engine session (-1 without the engine).
    int startAudioRender(int32_t track);
    int stopAudioRender(int32_t track);
    int startAudioCapture();
    int stopAudioCapture();

private:
    struct SessionConfig {
        uint32_t handle = 0;
        ControlConnectionStatus status = ControlConnectionStatus::kIdle;
        bool need_real_connect = false;
    };

    void startConnect(bool force);
    void fetchHttpRoomToken();
    void handleRoomReply(const std::string& uniqueId, const shared::business_api::RoomResponse& reply);
    void refetch(const std::string& uniqueId);
    void retryConnection();
    void applyOtherDeviceRequest(const ControlConnectionStartRequest& request);
    void loginRemoteAssistRoom(const VideoSessionOptions& options);
    void retryFetchHttpRoomTokenForRemoteAssistance();
    void handleRefetchedRoom(const shared::business_api::ConnectOtherDeviceResponse& reply);
    // Logs in with the room request; false when the engine refused it.
    bool loginRoom(const RoomLoginRequest& login);
    void failRefusedLogin();
    void failRefusedStart();
    void setInternationalConnect(bool international);
    void notifyConnectError(int32_t code);
    void notifyHttpError(bool remoteAssist, int32_t code, const std::string& message);
    void startP2PConnection();
    void setHandle(uint32_t handle);
    void resetPbConnectStatus();
    void postToGui(std::function<void()> task, uint32_t delayMs = 0);
    ControllerWrapper* wrapper() const;
    bool currentHandle(uint32_t handle) const { return handle != 0 && handle == handle_.load(); }

    void onStateCode(const StreamerStateCodeChangeNotify& event);
    void onRoomNotification(const RoomNotification& event);
    void onPeerNotification(const PeerConnectionNotification& event);
    void onTextData(const ConnectionData& event);
    void onFileData(const ConnectionData& event);
    void onControlData(const ConnectionData& event);
    void onBinaryData(const ConnectionData& event);
    void onDualNegotiate(const DualNegotiateCapability& event);
    void onFrameRect(const ConnectionFrameRectWithTrack& event);
    void onDataChannel(const DataChannelNotification& event);
    void onStatistics(const ConnectionStatistics& event);
    void onCustomCursor(const ConnectionCustomCursor& event);
    void onSecureDesktopState(const ConnectionSecureDesktopState& event);
    void onAppData(const ConnectionData& event);
    void subscribe(bool connect);
    void recordAttempt();
    void reportFirstFrame();
    void clearAttemptData();

    const std::string deviceId_;
    const shared::misc::DeviceControlMode controlMode_;
    shared::feature_flags::FeatureHelper* features_;
    std::function<bool()> upgradePending_;
    std::unique_ptr<SessionConfig> config_;
    VideoConnectConfig videoConnectConfig_;
    std::atomic<uint32_t> handle_{0};
    std::atomic<uint64_t> messageSequence_{0};
    uint32_t connectFlags_ = 0;
    uint32_t attemptFlag_ = kConnectFlagDesktop;
    bool wish_ = false;  // the caller wants the engine session once the room is joined
    bool forceJoin_ = false;
    bool terminated_ = false;
    std::string source_;
    std::string sourceId_;
    std::string uniqueId_;
    int32_t retryCount_ = 0;
    int32_t streamerCode_ = 0;
    int32_t lastPeerState_ = 0;
    // A stop ended an engine session that had begun; its close is still to
    // come and ends no later session of this room.
    bool stopCloseAwaited_ = false;
    int32_t lastRoomState_ = 0;
    // The attempt's report data.
    std::string errorType_;
    int32_t errorCode_ = 0;
    int32_t connectType_ = 1;
    ConnectionAttemptRecord attempts_;
    int64_t attemptStartMs_ = 0;
    bool firstFrameReported_ = false;
    int32_t platform_ = 1;
    std::string deviceBinding_ = "user_device";
    bool remoteAssist_ = false;
    bool internationalConnect_ = false;
    std::string remoteAssistRoomToken_;
    std::string remoteAssistDeviceId_;
    std::function<std::string()> deviceName_;
};
