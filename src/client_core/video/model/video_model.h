#pragma once

// The model behind one session window for one device. It owns the session's
// submodels (input, media, protocol, screen), binds itself to the device's
// connection model, turns the connection's and the submodels' events into
// its own signals for the presenters, and forwards the presenters' requests.
// It never stores the connection model: every call looks it up afresh and
// treats a missing or revoked one as absent.
//
// Video tracks reported before the protocol channel is up are kept and
// started together when it comes up; quality statistics are republished
// only for the engine session the model accepts, completed with the screen
// that shows each stream and a diagnosis code.
//
// Threading: created, used and destroyed on the GUI thread. Protocol
// messages that reach it on the control thread are moved to the GUI thread
// as weak callbacks, dropped once the model is gone. Signals are emitted on
// the GUI thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/connection/engine_events.h"
#include "client_core/connection/guest_text_message_handler.h"
#include "client_core/connection/video_session_options.h"
#include "client_core/video/model/connection_screen_info.h"
#include "client_core/video/model/submodel/session_peer.h"
#include "client_core/video/model/submodel/video_input_model.h"
#include "client_core/video/model/submodel/video_media_model.h"
#include "client_core/video/model/submodel/video_negotiation_model.h"
#include "client_core/video/model/submodel/video_protocol_model.h"
#include "client_core/video/model/submodel/video_runtime_feature_model.h"
#include "client_core/video/model/submodel/video_screen_model.h"
#include "client_core/video/model/video_render_config.h"
#include "client_core/video/model/video_screen_state.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class ControlConnectionModel;
struct ConnectErrorMessage;
enum class ReleaseTriggerScene : int32_t;

namespace client_core::config {
class ConfigStore;
struct DeviceVideoSettings;
}  // namespace client_core::config
struct NotifyConnectedError;

namespace qz_pb {
class DrawRequest;
class Message;
}  // namespace qz_pb

namespace client_core::video {

struct VideoSignalServerErrorEvent {
    int32_t code = 0;
    std::string text;
};

// A frame rectangle of a track, with the screen that shows it (-1 none).
struct ConnectionFrameRectWithScreen {
    int32_t screenIndex = -1;
    std::array<float, 8> rect{};
};

struct VideoQualitySample {
    double currentDelay = 0;
    double packetLossRate = 0;
    int32_t frameNetworkLatency = 0;
    int32_t jank = 0;
    int32_t frameTotalDelay = 0;
};

// What the session window asks for when it opens.
struct VideoSessionRequest {
    bool remoteAssist = false;
    bool forceJoin = false;
    bool viewMode = false;
    int32_t refreshRate = 60;  // of the window's display
    std::string source;
    std::string sourceId;       // kept when given, else made up by the start
    bool fromFavorite = false;  // remote assistance only
    std::string favoriteText;
    VideoSessionOptions remoteAssistOptions;  // the join reply's room
    // Remote assistance by code: the partner's access code, kept by the
    // connection until the session is connected and the code is saved.
    std::string accessCode;
};

// The backend's answer on an update of the controlled device: code 1
// success; -1 the HTTP status was not 2xx; -2 the business code was not 0 or
// no version was named.
struct ControlledVersionResult {
    int32_t code = 0;
    std::string update_type;
    std::string version_name;
};

// A drawing request's outcome: the request id is meaningful only when sent.
struct DrawRequestResult {
    int64_t requestId = 0;
    bool sent = false;
};

struct DrawStrokePoint {
    float x = 0;
    float y = 0;
};

// Diagnosis codes of a stream's quality.
inline constexpr uint32_t kAbnormalNone = 0;
inline constexpr uint32_t kAbnormalNetwork = 3;
inline constexpr uint32_t kAbnormalOther = 4;
inline constexpr uint32_t kAbnormalControlledDriver = 7;

class VideoModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    VideoModel(std::string deviceId, bool remoteAssist);
    // With the session peer given (tests, and callers that wrap the connection).
    VideoModel(std::string deviceId, bool remoteAssist, std::shared_ptr<ISessionPeer> peer);
    ~VideoModel();
    VideoModel(const VideoModel&) = delete;
    VideoModel& operator=(const VideoModel&) = delete;

    utils::Signal<const ReportErrorInfo> report_error_signal_;
    utils::Signal<const ConnectionStatistics> statistics_signal_;
    utils::Signal<> server_start_upgrade_signal_;
    utils::Signal<> controlled_update_package_signal_;
    utils::Signal<const int> upgrade_reconnect_signal_;
    utils::Signal<const NotifyConnectedError> connect_error_signal_;
    utils::Signal<> start_reconnect_signal_;
    utils::Signal<> connected_signal_;
    utils::Signal<const ConnectionScreenInfo> screen_info_signal_;
    utils::Signal<const SystemMetricsData> system_metrics_signal_;
    utils::Signal<const int32_t> privacy_screen_request_failed_signal_;
    utils::Signal<const PrivateScreenResponse> private_screen_response_signal_;
    utils::Signal<const RpcErrorCode> capture_setting_response_signal_;
    utils::Signal<const DualNegotiateCapability> dual_negotiate_signal_;
    utils::Signal<const int32_t> virtual_display_create_result_signal_;
    utils::Signal<const RpcErrorCode> virtual_display_delete_result_signal_;
    utils::Signal<const int32_t> super_screen_quit_result_signal_;
    utils::Signal<const int32_t> super_screen_enter_result_signal_;
    utils::Signal<const ConnectionFrameRectWithScreen> frame_rect_signal_;
    utils::Signal<const ConnectionData> control_data_signal_;
    utils::Signal<const int32_t> virtual_mouse_update_result_signal_;
    utils::Signal<const VideoSignalServerErrorEvent> signal_server_error_signal_;
    utils::Signal<const DrawToggleResult> draw_toggle_result_signal_;
    utils::Signal<const DrawStrokeResult> draw_stroke_result_signal_;
    utils::Signal<> release_trigger_signal_;
    utils::Signal<const ControlledVersionResult> controlled_version_result_signal_;
    utils::Signal<> client_ui_ready_signal_;
    utils::Signal<const ConnectionSecureDesktopState> secure_desktop_state_signal_;
    utils::Signal<const NotifyDeviceBind> device_bind_signal_;
    utils::Signal<const int32_t> step_notice_signal_;
    utils::Signal<const ConnectionCustomCursor> custom_cursor_signal_;
    // Whether files may be dropped on the session (the connection's
    // clipboard file transfer).
    utils::Signal<const bool> file_drop_enabled_signal_;

    // Queries.
    const std::string& deviceId() const { return device_id_; }
    bool isRemoteAssist() const { return remote_assist_; }
    int32_t connectionKind() const { return connection_kind_; }
    const std::string& controlledVersion() const { return controlled_version_; }
    bool isConnectionModelAvailable() const { return peer_->available(); }
    // The device's connection model exists and is live (not whether a
    // connection is up).
    bool isConnected() const { return peer_->available(); }
    // Clipboard sync of the connection is blocked while viewing.
    void syncClipboardState(bool blocked);
    int32_t peerPlatform() const { return peer_->platform(); }
    bool isMultiScreenSupported() const;
    bool isControlledVersion4Plus() const { return controlled_version_4_plus_; }
    bool isCaptureSettingSupported(int32_t kind) const;
    bool isStopStreamingSupported() const;
    bool isEnhancedPrivacySupported() const;
    const SystemMetricsData& systemMetrics() const { return system_metrics_; }
    uint32_t acceptedStatisticsHandle() const { return accepted_statistics_handle_; }
    bool isCaptureStartPending() const { return capture_start_pending_; }

    void setControlledVersion(const std::string& version);
    void sendControlData(const std::string& text) { peer_->sendControlData(text); }

    // Input, gated by setInputGating.
    void sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen, int32_t mousetype);
    void sendWheelEvent(int32_t screen, int32_t deltaX, int32_t deltaY);
    void sendKeyboardEvent(bool release, int32_t key, bool heat, int32_t screen, uint32_t lockState);
    void setInputScreenSize(int32_t screen, int32_t width, int32_t height);
    void setInputGating(bool blocked);
    VideoInputModel* inputModel() const { return input_model_.get(); }
    void syncKeyState(int32_t key);
    void setShortcutGate(bool enabled);
    void startKeyboardHeartbeat();
    void stopKeyboardHeartbeat();

    // Media.
    bool startScreenVideoRender(int32_t screen, void* window, bool skipStop);
    bool stopScreenVideoRender(int32_t screen);
    void stopTrackVideoRender(int32_t track);
    bool releaseVideoWindow(void* window);

    // Screens.
    bool checkScreenResolution(int32_t screen, int32_t width, int32_t height);
    void selectScreenResolution(int32_t chosenWidth, int32_t chosenHeight, int32_t localWidth, int32_t localHeight);
    void refreshScreens();
    void restartScreenCapture(int32_t screen);
    void stopScreenCapture(int32_t screen);
    void createVirtualDisplay(int32_t width, int32_t height, int64_t& sequence);
    std::pair<int64_t, bool> removeVirtualDisplay(int32_t screen);
    void resetScreens();
    bool setRelayMode(bool relay) { return peer_->setRelayMode(relay); }
    void quitSuperScreen();
    void enterSuperScreen(int32_t width, int32_t height, int32_t dpi);
    void enterSuperScreen(int32_t width, int32_t height, int32_t dpi, int32_t fpsCount);
    int32_t requestPrivateScreen(bool checkVersion, int32_t type, const std::string& source);
    int32_t setAutoLock(bool enabled);
    int32_t setVirtualDriver(bool enabled);
    bool updateScreensaver();
    // Takes ownership; the media model sees the state afterwards.
    void setScreenState(std::unique_ptr<VideoScreenState> state);
    VideoScreenState* screenState() const { return screen_model_ ? screen_model_->screenState() : nullptr; }

    // Capture and render configuration.
    void updateVideoRenderConfig(int32_t screen, const VideoRenderConfig& config, int64_t& requestId);
    void sendCacheRenderConfig(bool connected);
    bool sendStartMediaCapture(const std::vector<int32_t>& tracks);
    void startPendingVideoCapture();
    uint32_t lastFrameRateCode() const { return last_frame_rate_code_; }

    // Session start and stop: hands the capture configuration to the
    // connection and asks it to start or reuses its running session; the
    // peer's capture is requested once the protocol channel is up. Returns
    // the source id of a new connection attempt, empty otherwise.
    std::string startSession(const VideoSessionRequest& request);
    void stopSession();
    void exitSignalRoom();
    VideoConnectConfig videoConnectConfig(int32_t refreshRate) const;
    void reportConnectionResult(bool success, int32_t code, int32_t screenCount);
    void resetErrorReportData();
    void setRemoteAssistSource(bool fromFavorite, const std::string& text);
    bool remoteAssistFromFavorite() const { return remote_assist_from_favorite_; }
    void sendReleaseTrigger(bool immediate, ReleaseTriggerScene scene);
    void finishControlledUpgrade(const std::string& source, int32_t step);
    // Connects the session again under the given identifier; the reason is
    // only logged.
    void reconnectWithNewId(const std::string& id, int32_t reason);
    void stopControlledUpgradeAcquire();

    // Viewing-mode drawing on the controlled screen; the answers arrive on
    // draw_toggle_result_signal_ and draw_stroke_result_signal_ (a clear
    // has none).
    DrawRequestResult sendDrawToggle(bool enable);
    DrawRequestResult sendDrawClear();
    DrawRequestResult sendDrawStroke(uint32_t strokeId, int32_t screenId, const std::vector<DrawStrokePoint>& points);
    std::optional<std::pair<float, float>> addAnnotationPoint(int32_t screen, int32_t x, int32_t y,
                                                              const std::string& source);

    // Controlled-side sound. -1 when the peer cannot mute; 0 not sent; 1
    // sent; 2 (mute only) the mute sent but not whether sound comes back.
    int muteControlledSound(bool enable);
    int restoreSoundAfterConnect(bool enable);
    DrawRequestResult sendVirtualAudioPolicy(int32_t policy);
    void startAudioRender();
    void stopAudioRender();

    // Per-device preferences of the signed-in account; without a store the
    // reads give the defaults and the writes do nothing.
    void setConfigStore(config::ConfigStore* store);
    bool openedBefore(bool* hasValue = nullptr) const;
    void saveOpenedBefore(bool opened);
    config::DeviceVideoSettings videoPreferences() const;
    void saveQualityPreference(int32_t quality);
    void saveCustomBitratePreference(int32_t mbps);
    void saveFrameRatePreference(int32_t fps);
    void saveResolutionPreference(int32_t width, int32_t height);
    void saveTrueColorPreference(bool enabled);
    void saveHdrPreference(bool enabled);
    int32_t videoModePreference() const;
    void saveVideoModePreference(int32_t mode);
    int32_t mouseModePreference() const;
    void saveMouseModePreference(int32_t mode);
    bool viewingToolbarVisible(bool* hasValue = nullptr) const;
    void saveViewingToolbarVisible(bool visible);
    bool viewingToolbarClosePrompt() const;
    void suppressViewingToolbarClosePrompt();
    bool readDevicePreference(const std::string& key) const;
    void writeDevicePreference(const std::string& key, int32_t value);
    // Marks the device as seen; true when it was seen before and its
    // privacy-screen prompt is not suppressed.
    bool takePrivacyScreenPromptDue();
    void suppressPrivacyScreenPrompt();
    bool viewModeRequested() const { return view_mode_requested_; }

    // Stream negotiation and the bitrate limit of an international
    // connection; a new limit re-sends the render configuration.
    bool hasStreamCapability() const { return negotiation_model_ && negotiation_model_->hasStreamCapability(); }
    void displayCapabilityFlags(bool& localWithoutHdr, bool& remoteWithoutHdr) const;
    void parseStreamCapability(const std::string& json);
    std::optional<int32_t> internationalBitrateLimit() const;
    VideoNegotiationModel* negotiationModel() const { return negotiation_model_.get(); }
    // Not found (result -3) without a negotiation model.
    shared::streaming::StreamCandidate queryStreamCapability(int32_t chroma, bool hdr, int32_t quality) const;
    shared::streaming::StreamCandidate negotiateColorCapability(int32_t chroma, bool hdr, int32_t quality) const;
    std::pair<bool, bool> hdrCapabilitySides() const;
    void onInternationalConnectChanged(const bool& international);

    // The controlled device's update: the query (sent at most once, while
    // the gate state is kMayQuery) and the prompt gate. The answer arrives
    // on controlled_version_result_signal_.
    bool queryControlledUpdateInfo(int32_t platform, const std::string& controlledVersion);
    UpgradePromptState upgradePromptState();
    bool isUpgradePromptReady() const;
    bool hasClientUiReadyState() const;
    void markControlledUpdateQueried();
    void queryControlledUpgradePromptDelay(std::function<void(int32_t)> callback);
    std::pair<bool, bool> shouldShowUpgradePrompt(const std::string& type, const std::string& version) const;
    void storeUpgradeReminder(const std::string& version);
    // The connection's drop state (ISessionPeer::dragDropState).
    int32_t dragDropState() const { return peer_->dragDropState(); }
    // Takes the request's view mode; whether its remote assistance is ours.
    bool applySessionRequestFlags(const VideoSessionRequest& request);
    void onSecureDesktopState(const ConnectionSecureDesktopState& state);
    void onClientUiReadyState(const bool& ready);

    // Binding to the device's connection model; repeated calls bind once.
    void connectToConnectionModel();
    void disconnectFromConnectionModel();
    void releaseQosSubscription();

    // Event handlers (slots of the connection model; public for the
    // presenters' tests and for callers that feed events themselves).
    void onPbConnected();
    void onConnectionVideo(int32_t track);
    void onPeerConnected(const uint32_t& handle);
    void onConnectionHandleChanged(const uint32_t& handle);
    void onProtocolScreenInfo(const ConnectionScreenInfo& info);
    void onControlPbMessage(const qz_pb::Message& message);
    void onSystemMetrics(const SystemMetricsData& metrics);
    void onFrameRect(int32_t track, const std::array<float, 8>& rect);
    void onFrameRectWithTrack(const ConnectionFrameRectWithTrack& rect);
    void onConnectionStatistics(const ConnectionStatistics& statistics);
    void onConnectError(const ConnectErrorMessage& error);
    void onConnectionAudio(uint32_t handle, int32_t track);

private:
    DrawRequestResult sendDrawRequest(const qz_pb::DrawRequest& request, const char* type);
    bool canMuteControlledSound() const;
    config::ConfigStore* configStore() const;
    void onNegotiationUpdated(const int32_t&) { sendCacheRenderConfig(false); }
    void handleControlledUpdateReply(int32_t httpCode, int32_t businessCode, const std::string& type,
                                     const std::string& version);
    void onDrawToggleResponse(const DrawToggleResult& r) { draw_toggle_result_signal_.emit(this, r); }
    void onDrawStrokeResponse(const DrawStrokeResult& r) { draw_stroke_result_signal_.emit(this, r); }
    void createSubmodels();
    void subscribeConnectionModel(ControlConnectionModel& model, bool connect);
    void subscribeProtocolModel(bool connect);
    void handleControlPbMessage(const qz_pb::Message& message);
    void sendCaptureSetting(const VideoRenderConfig& config, int64_t& requestId);
    // The automatic quality a capture setting asks for: capped by the
    // negotiated stream while the quality is automatic.
    int32_t automaticQualityWithinStream(const VideoRenderConfig& config) const;
    void sendCaptureConfig(const VideoRenderConfig& config);
    uint32_t classifyQuality(const MediaStreamStatistics& stream);

    // Connection model slots.
    void onSessionPbConnected() { onPbConnected(); }
    void onConnectFailed(const NotifyConnectedError& error);
    void onReconnecting();
    void onDualNegotiate(const DualNegotiateCapability& event);
    void onControlData(const ConnectionData& event);
    void onReportError(const ReportErrorInfo& error) { report_error_signal_.emit(this, error); }
    void onUpgradeStarted() { server_start_upgrade_signal_.emit(this); }
    void onUpgradePackageReady() { controlled_update_package_signal_.emit(this); }
    void onUpgradeStep(const int& step) { upgrade_reconnect_signal_.emit(this, step); }
    void onDeviceBind(const NotifyDeviceBind& bind) { device_bind_signal_.emit(this, bind); }
    void onStepNotice(const int32_t& step) { step_notice_signal_.emit(this, step); }
    void onCustomCursor(const ConnectionCustomCursor& cursor) { custom_cursor_signal_.emit(this, cursor); }
    void onFileDropEnabled(const bool& enabled) { file_drop_enabled_signal_.emit(this, enabled); }
    void onVideoTrack(const ConnectionVideo& event);
    void onAudioTrack(const ConnectionAudio& event);

    // Protocol model slots.
    void onPrivateScreenResponse(const PrivateScreenResponse& response);
    void onCaptureSettingResponse(const RpcErrorCode& response);
    void onCreateVirtualDisplayResponse(const int32_t& code);
    void onRemoveVirtualDisplayResponse(const RpcErrorCode& response);
    void onQuitSuperScreenResponse(const int32_t& code);
    void onEnterSuperScreenResponse(const int32_t& code);
    void onVirtualMouseSwitchResponse(const int32_t& code);

    std::shared_ptr<ISessionPeer> peer_;
    // Finds the device's connection model for the event subscriptions.
    ConnectionModelPeer connection_lookup_;
    std::unique_ptr<VideoInputModel> input_model_;
    std::unique_ptr<VideoMediaModel> media_model_;
    std::unique_ptr<VideoNegotiationModel> negotiation_model_;
    std::unique_ptr<VideoProtocolModel> protocol_model_;
    std::unique_ptr<VideoScreenModel> screen_model_;
    std::unique_ptr<VideoRuntimeFeatureModel> runtime_feature_model_;
    uint32_t accepted_statistics_handle_ = 0;
    bool qos_consumer_held_ = false;
    std::vector<int32_t> pending_video_tracks_;
    const std::string device_id_;
    const bool remote_assist_;
    std::string controlled_version_;
    int32_t connection_kind_ = 1;
    uint32_t last_frame_rate_code_ = 0;
    bool subscribed_ = false;
    bool keys_synced_ = false;
    bool capture_start_pending_ = false;
    bool controlled_version_4_plus_ = false;
    bool input_blocked_ = false;
    bool view_mode_requested_ = false;
    bool remote_assist_from_favorite_ = false;
    config::ConfigStore* config_store_ = nullptr;
    std::array<VideoQualitySample, 10> quality_samples_{};
    uint64_t quality_sample_count_ = 0;
    SystemMetricsData system_metrics_;
    // The engine tells a track's frame size with its first frame, often
    // before the screen report that maps the track arrives: the size is
    // kept per track and published for its screen once the map has it.
    std::map<int32_t, std::array<float, 8>> unmapped_frame_rects_;
    void publishMappedFrameRects();
};

}  // namespace client_core::video
