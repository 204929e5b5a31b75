#pragma once

// The one binding of orvo_server to the streaming engine on the controlled
// side. It hands the engine its callback table through
// ExchangeControlledInterface and turns the engine's callbacks, which arrive
// on engine threads, into copied events emitted on the server's runners:
// control, text and file data on the dispatch thread, everything else on
// the main loop (engine queries and report events stay on the engine thread).
//
// Operations reach the engine only while it is initialised: a failed
// initialise keeps no operations table, and finalize waits for operations
// in progress on other threads (including statistics requests on the thread
// pool) before it shuts the engine down, so nothing reaches a finalised
// engine.
//
// Threading: initialize, finalize, setRuntime, clearRuntime and room
// creation run on the main loop; sends and queries may come from any thread.

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>

#include <zodizazuvov/zodizazuvov.h>

#include "server_core/foundation/connection/punch_mode_setting_manager.h"
#include "server_core/foundation/i_engine_health_probe.h"
#include "server_core/foundation/i_room_services.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/messaging/peer_message_limits.h"

namespace host {

class ControlledWrapper final : public foundation::IStreamingServices,
                                public foundation::IRoomServices,
                                public foundation::IEngineHealthProbe {
public:
    using SessionHandle = foundation::SessionHandle;

    ControlledWrapper();
    ~ControlledWrapper() override;
    ControlledWrapper(const ControlledWrapper&) = delete;
    ControlledWrapper& operator=(const ControlledWrapper&) = delete;

    utils::Signal<const foundation::StreamerStateCodeChangeNotify> connectionStateCodeChanged;
    utils::Signal<const foundation::RoomStateNotification> roomStateChanged;
    utils::Signal<const foundation::PeerStateNotification> peerConnectionStateChanged;
    utils::Signal<const foundation::ConnectionData> newControlReceived;
    utils::Signal<const foundation::ConnectionPush> signalPushReceived;
    utils::Signal<const foundation::ReceiveDataChannelData> dataChannelReceived;
    utils::Signal<const foundation::ConnectionData> controlDataReceived;
    utils::Signal<const foundation::ConnectionData> textDataReceived;
    utils::Signal<const foundation::ConnectionData> fileDataReceived;
    utils::Signal<const foundation::ConnectionData> binaryDataReceived;
    utils::Signal<const foundation::ConnectionStatistics> statisticsReceived;
    utils::Signal<const bool> secondFlagChanged;
    utils::Signal<const foundation::AuxEvent> auxEvent;
    utils::Signal<foundation::EngineQuery> engineQuery;
    utils::Signal<const foundation::CaptureFailure> captureFailed;
    utils::Signal<const bool> flagChanged;

    // IStreamingServices and IRoomServices
    bool isInitialized() const override { return initialized_.load(); }
    int startVideoCapture(SessionHandle handle, const StreamerVideoCaptureParam* param) override;
    int stopVideoCapture(SessionHandle handle, uint32_t track) override;
    int startAudioCapture(SessionHandle handle, int target, unsigned track) override;
    int stopAudioCapture(SessionHandle handle, uint32_t track) override;
    int startAudioRender(SessionHandle handle, int target, unsigned track) override;
    int stopAudioRender(SessionHandle handle, uint32_t track) override;
    void clearRoom(SessionHandle handle) override;
    bool sendSignalData(SessionHandle handle, const google::protobuf::MessageLite& message) override;
    bool sendControlData(SessionHandle handle, const std::string& bytes) override;
    bool sendCustomData(SessionHandle handle, qz_pb::Message& message) override;
    bool sendTextData(SessionHandle handle, const std::string& bytes) override;
    bool sendTextData(SessionHandle handle, qz_pb::Message& message) override;
    bool sendFileData(SessionHandle handle, std::string_view bytes) override;
    bool sendFileData(SessionHandle handle, qz_pb::Message& message) override;
    bool sendBinaryData(SessionHandle handle, const std::string& bytes) override;
    void forwardEngineCall(SessionHandle handle, uint32_t first, uint64_t second, int32_t third) override;
    std::string queryEncodeCapability() override;
    void publishFlag(bool value) override;
    void getConnectionStatus(SessionHandle handle) override;
    utils::Signal<const foundation::ConnectionData>& newControlSignal() override { return newControlReceived; }
    utils::Signal<const foundation::PeerStateNotification>& peerConnectionStateSignal() override {
        return peerConnectionStateChanged;
    }
    utils::Signal<const foundation::ConnectionStatistics>& statisticsSignal() override { return statisticsReceived; }
    utils::Signal<const bool>& secondFlagSignal() override { return secondFlagChanged; }
    utils::Signal<const foundation::AuxEvent>& auxSignal() override { return auxEvent; }
    utils::Signal<foundation::EngineQuery>& engineQuerySignal() override { return engineQuery; }
    utils::Signal<const foundation::CaptureFailure>& captureFailureSignal() override { return captureFailed; }
    utils::Signal<const bool>& flagSignal() override { return flagChanged; }

    bool initialize(const std::string& logPath, const std::string& logSuffix) override;
    void finalize() override;
    SessionHandle createRoom(const shared::business_api::RoomResponse& room) override;
    void destroyRoom(SessionHandle handle) override;
    bool markRoomStateReported() override { return roomStateReported_.exchange(true); }
    utils::Signal<const foundation::StreamerStateCodeChangeNotify>& connectionStateCodeSignal() override {
        return connectionStateCodeChanged;
    }
    utils::Signal<const foundation::RoomStateNotification>& roomStateSignal() override { return roomStateChanged; }

    void setRuntime(foundation::IRuntimeContext* runtime) { runtime_.store(runtime); }
    void clearRuntime() { runtime_.store(nullptr); }
    void loadPunchModeSetting() { punchMode_.load(); }
    void setLitePunchEnabled(bool enabled) { punchMode_.setLitePunchEnabled(enabled); }
    int updateIceConnectionConfig(SessionHandle handle, bool lite);
    bool isEngineActive() const override { return initialized_.load() && roomStateReported_.load(); }
    int probeEngineHealth() override;
    SessionHandle captureHandle() const { return captureHandle_.load(); }
    const PunchModeSettingManager& punchMode() const { return punchMode_; }

    // The engine's callbacks find the live wrapper here.
    static std::atomic<ControlledWrapper*> instance;

    // Shared with tasks on the thread pool; an engine pointer that is null
    // once finalize has begun.
    struct EngineGate {
        std::shared_mutex mutex;
        StreamerControlledInterface* engine = nullptr;
    };

private:
    class EngineAccess;

    bool sendRaw(SessionHandle handle, std::string_view bytes,
                 int (*StreamerControlledInterface::*op)(SessionHandle, const char*, int), const char* failureText);
    bool sendMessage(SessionHandle handle, qz_pb::Message& message,
                     int (*StreamerControlledInterface::*op)(SessionHandle, const char*, int));
    void releaseCaptureHandle(SessionHandle handle);
    bool bindEngine();

    // The wrapper and the runner an engine callback posts to (the dispatch
    // runner or the main loop); false while no wrapper or runtime is bound.
    static bool callbackTarget(bool toDispatch, ControlledWrapper*& self, utils::thread_runtime::ITaskRunner*& runner);
    template <typename Event>
    static void postEvent(bool toDispatch, utils::Signal<const Event> ControlledWrapper::*signal, Event event,
                          std::source_location location = std::source_location::current());
    // A received data message, copied into a kept buffer that goes back once
    // the event has been handled. A message larger than its stream carries
    // is dropped before the copy.
    static void postData(foundation::PeerStream stream, bool toDispatch,
                         utils::Signal<const foundation::ConnectionData> ControlledWrapper::*signal,
                         SessionHandle handle, const char* data, int len,
                         std::source_location location = std::source_location::current());

    static void onReceiveControlData(SessionHandle handle, const char* data, int len);
    static void onReceiveTextData(SessionHandle handle, const char* data, int len);
    static void onReceiveFileData(SessionHandle handle, const char* data, int len);
    static void onReceiveBinaryData(SessionHandle handle, const char* data, int len);
    static void onRoomState(SessionHandle handle, ControlledRoomState state);
    static void onSignalPush(SessionHandle handle, const char* data, int len);
    static void onQosStats(SessionHandle handle, const char* json, int len);
    static void onCaptureFailed(SessionHandle handle, VideoCaptureTarget target, int sourceId, unsigned track,
                                int code);
    static int onEngineQuery(uint32_t first, uint32_t second, uint32_t third, uint64_t fourth, uint32_t fifth);
    static void onNewControl(SessionHandle handle, NewControlInfo* info);
    static void onPeerConnectionState(SessionHandle handle, PeerConnectionState state);
    static void onConnectionStateCodeChange(SessionHandle handle, int code);
    static void onReportEvent(SessionHandle handle, const char* name, int nameLen, const char* json, int jsonLen);
    static void onReceiveDataChannel(SessionHandle handle, const char* data, int len);

    std::shared_ptr<EngineGate> gate_ = std::make_shared<EngineGate>();
    std::atomic<bool> initialized_{false};
    StreamerControlledCallbacks callbacks_{};
    std::atomic<uint64_t> messageSeq_{0};
    std::atomic<bool> roomStateReported_{false};
    std::atomic<SessionHandle> captureHandle_{0};
    std::atomic<foundation::IRuntimeContext*> runtime_{nullptr};
    PunchModeSettingManager punchMode_;
};

}  // namespace host
