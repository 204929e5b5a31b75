#pragma once

// The presenter of one remote-control session to one device. It stands
// between the session's video model and the session windows (the primary
// window and its clones share it): it owns the per-session presentation
// state (attached windows, the screen state, the mouse mode, frame rects),
// turns the model's events into calls on the windows, and offers the
// operations windows call: attaching, rendering a remote screen, switching
// tabs, input, the mouse mode.
//
// Threading: created, used and destroyed on the GUI thread, where the model
// emits its events. Held by shared pointer, one per attached window.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/privacy_screensaver_presenter.h"
#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_core/video/presenter/video_window.h"
#include "client_core/video/presenter/viewing_annotation_session.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/timer.h"

#include "utils/thread_runtime/weak_callback.h"

class ControlConnectionModel;
namespace client_core::my_device {
class MyDeviceModel;
}
namespace client_core::remote_assist {
class RemoteAssistSavedDeviceModel;
}
namespace client_core::signaling {
class SignalingStatusModel;
}

class VideoPresenter : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Empty when the device has no live connection model.
    static std::shared_ptr<VideoPresenter> create(const std::string& deviceId, const std::string& deviceName,
                                                  bool remoteAssist);
    // With a model made by the caller (tests, and callers that hold one).
    VideoPresenter(std::shared_ptr<client_core::video::VideoModel> model, std::string deviceId, std::string deviceName);
    ~VideoPresenter();
    VideoPresenter(const VideoPresenter&) = delete;
    VideoPresenter& operator=(const VideoPresenter&) = delete;

    // Viewing mode: the hint for a window whose keys are blocked, a failed
    // pen toggle, the pen unavailable (controlled side not logged in) and
    // the pen-locked notice.
    utils::Signal<interfaces::IVideoWindow* const> viewing_input_blocked_signal_;
    utils::Signal<interfaces::IVideoWindow* const, const interfaces::ViewingTool> viewing_pen_toggle_failed_signal_;
    utils::Signal<> viewing_pen_unavailable_signal_;
    utils::Signal<> viewing_pen_locked_signal_;
    utils::Signal<const std::string> device_name_changed_signal_;

    void subscribeModelSignals();
    void unsubscribeModelSignals();
    // Remote assistance only: the session's connection is registered with
    // the saved partners (which keep its access code once it connects) and
    // with the signalling status (which watches its connect errors), and
    // let go of again at shutdown. bind takes both models from the client
    // core's model context.
    void bindRemoteAssistModels(bool remoteAssist);
    void attachRemoteAssistModels(
        std::shared_ptr<client_core::remote_assist::RemoteAssistSavedDeviceModel> savedDevices,
        std::shared_ptr<client_core::signaling::SignalingStatusModel> signalingStatus);
    void detachRemoteAssistModels();
    bool isWatchingRemoteAssist() const { return remote_assist_watch_; }
    // The account's devices, of which this session's device is one (not for
    // remote assistance): when the backend answers a connect with "device
    // offline" or "not reachable", that device's record is fetched again, as
    // a manual refresh of its page does, so its page shows what the backend
    // now says. create attaches the client core's model.
    void attachMyDeviceModel(std::weak_ptr<client_core::my_device::MyDeviceModel> devices);
    void shutdown();

    // Windows.
    void addVideoWindow(interfaces::IVideoWindow* window);
    bool removeVideoWindow(interfaces::IVideoWindow* window);
    bool hasWindows() const { return !windows_.empty(); }
    size_t windowCount() const { return windows_.size(); }
    // The session's windows in the order they were added.
    const std::vector<interfaces::IVideoWindow*>& videoWindows() const { return windows_; }
    bool isVideoStopped() const { return video_stopped_; }

    // Rendering and screens. A window that starts showing a screen whose
    // frame size is already known is told it at once (onFrameRectChanged
    // with changed false): the engine reports a size only when it changes.
    bool startScreenRender(int32_t screen, bool skipStopRender);
    bool stopScreenRender(int32_t screen);
    // Marks a screen shown (render starts) or hidden (render stops).
    bool applyVideoTransform(int32_t screen, bool active);
    void switchTab(int32_t previousScreen, int32_t newScreen);
    void applyScreenSources();
    client_core::video::VideoScreenState* screenState() const { return screen_; }

    // The session's video settings: the device's stored ones (migrated and
    // snapped to the supported steps) applied to the screen state and the
    // model. The frame count never exceeds the local display's best refresh
    // rate.
    struct RenderSettings {
        int32_t localWidth = 0;
        int32_t localHeight = 0;
        int32_t frameRate = 60;
        int32_t quality = 4;
        int32_t autoQuality = 0;
        int32_t customBitrate = 30000000;  // bit/s
        bool enableSound = true;
        bool enableShortcut = true;
        int32_t width = -1;  // -1 follows the remote screen
        int32_t height = -1;
        bool trueColor = false;
        bool hdr = false;
    };
    void initRenderConfig(int32_t localWidth, int32_t localHeight);
    void applyRenderConfig(const RenderSettings& settings);
    bool openedBefore() const { return opened_before_; }
    bool soundEnabled() const { return sound_enabled_; }
    int32_t restoreMouseMode() const { return model_ ? model_->mouseModePreference() : 0; }

    // Quality, true colour, HDR and frame rate of a screen
    // (video_presenter_quality.cpp): each change is checked against the
    // peer's capture-setting level and the negotiated stream capabilities,
    // stored in the screen state and the device's preferences, and sent as
    // the screen's render configuration; a refused change is explained in
    // every window.
    static int32_t toStreamQuality(int32_t level);
    static int32_t toQualityLevel(int32_t streamQuality);
    static std::wstring qualityDisplayName(int32_t streamQuality);
    // The UI texts of the messages; the client core's table by default.
    void setUiTextSource(std::function<std::wstring(int32_t)> source) { ui_text_ = std::move(source); }
    void applyNegotiationData();
    bool changeVideoQuality(int32_t screen, int32_t level, int32_t bitrate);
    bool checkQualityCapability(int32_t screen, int32_t level, shared::streaming::StreamCandidate& capability,
                                bool& limitsChange);
    void setTrueColor(int32_t screen, bool enable);
    bool checkTrueColorCapability(bool hdr, int32_t streamQuality, shared::streaming::StreamCandidate& capability);
    void setHdr(int32_t screen, bool enable);
    bool checkHdrCapability(int32_t chroma, int32_t streamQuality, shared::streaming::StreamCandidate& capability);
    bool updateFrameRate(int32_t screen, int32_t fps, int32_t fpsCount);
    void setFrameRateState(int32_t fps, int32_t fpsCount);

    // Resolution, DPI scale, relay, virtual displays and the super screen
    // (video_presenter_geometry.cpp). Resolution types: 2 follow local, 3
    // follow remote, 4 an explicit size.
    int32_t resolveResolutionRequest(int32_t screen, int32_t& width, int32_t& height, int32_t localWidth,
                                     int32_t localHeight) const;
    void requestScreenResolution(int32_t screen, shared::streaming::ScreenSource::Rect requested, int32_t localWidth,
                                 int32_t localHeight);
    void changeResolutionEx(int32_t screen, int32_t type, const shared::streaming::ScreenSource::Rect& rect,
                            int32_t localWidth, int32_t localHeight, int64_t* sequence = nullptr);
    void showDpiScaleUnsupported(int32_t screen, int32_t reason);
    void changeDpiScale(int32_t screen, int32_t scale, int64_t& sequence);
    // The scale setting cannot be used: reason 1 asks every window for the
    // controlled side's upgrade view of the screen, any other reason has
    // every window tell that the controlled OS lacks it.
    void notifyDpiScaleSettingUnavailable(int32_t screen, int32_t reason);
    // Relay requests closer than 5 s apart are refused as too frequent.
    void setRelayMode(int32_t screen, bool relay);
    bool useRelay() const;
    void createVirtualDisplay(int32_t localWidth, int32_t localHeight, int64_t& sequence);
    // A virtual display the user removes: its screen is left out of the
    // screen lists until the controlled side answers the removal, so that a
    // list sent meanwhile does not bring its tab back.
    void markScreenRemoving(int32_t screen);
    // Whether a window still waits for a virtual display it asked for.
    bool awaitsVirtualDisplay() const { return windowAwaitingVirtualDisplay() != nullptr; }
    void removeVirtualDisplay(int32_t screen);
    void requestEnterSuperScreen(int32_t width, int32_t height, int32_t dpi);
    void requestEnterSuperScreenWithFrameRate(int32_t width, int32_t height, int32_t dpi, int32_t fps);
    void requestQuitSuperScreen();
    void promptQuitSuperScreen(int32_t screen);
    static bool isResolutionOptionEnabled(int32_t, int32_t) { return true; }
    const std::map<int64_t, int32_t>& pendingVirtualDisplayDeletes() const { return pending_virtual_display_deletes_; }
    bool isRelayCheckPending() const { return check_relay_result_pending_; }
    void setClockForTesting(std::function<int64_t()> clock) { now_ms_ = std::move(clock); }

    // Session life (video_presenter_session.cpp): the connect clock and the
    // inactive-screen check run from the first frame, each tick posted to
    // the GUI thread; the last window's close ends the session's video and
    // reports it.
    // Starts or activates the session's connection for a window's request.
    void startVideoSession(const client_core::video::VideoSessionRequest& request);
    void onRemoteSessionStarted(int32_t localWidth, int32_t localHeight);
    void initVideoSession();
    void reportConnectionResult(bool success, int32_t code, int32_t screenCount);
    void reportControlEnd(int32_t localScreenCount);
    void startClockTimer();
    void startStreamTimer();
    void onClockTick();
    void onStreamTimerTick();
    uint64_t clockTicks() const { return clock_ticks_; }
    void showNetworkStatus(bool show);
    void hideFloatingBall(bool hide);
    void onPrivacyScreenRequestFailed(const int32_t& code);

    // Input from a window, for the screen it shows; it passes the viewing
    // gate (video_presenter_viewing.cpp). Keys are Windows virtual-key
    // codes; a key without a window goes straight to the model. Mouse kinds:
    // 2 press, 3 release.
    void sendKeyboardEvent(bool release, int32_t key, bool interrupt, int32_t screen, interfaces::IVideoWindow* window,
                           uint32_t attribute);
    void sendMouseEvent(int32_t kind, int32_t button, int32_t x, int32_t y, int32_t screen, int32_t mode,
                        interfaces::IVideoWindow* window);
    void sendWheelEvent(int32_t screen, int32_t deltaX, int32_t deltaY, interfaces::IVideoWindow* window);
    void noteInputWindow(interfaces::IVideoWindow* window);
    // The keyboard heartbeat that keeps the peer's held keys alive while a
    // key is down in a window (nothing without a model).
    void startKbdHeartBeat();
    void stopKbdHeartBeat();
    void offerMousePositionToWindows(int32_t x, int32_t y);
    bool isInputBlocked();

    // Viewing mode: watching without control, with a pen whose strokes the
    // controlled side shows, a zoom and a toolbar.
    void requestInitialViewMode(bool enabled);
    void setViewingMode(bool enable, const std::string& source);
    bool isViewingMode() const { return viewing_mode_; }
    void releaseSentInput();
    void applyViewModeInputBlock(bool blocked, const std::string& stage);
    void showViewModeHint(interfaces::IVideoWindow* window);
    void toggleViewModePen(int32_t action, interfaces::IVideoWindow* source);
    void startViewingPenToggleTimeout(uint64_t requestId);
    void onViewingPenToggleTimeout(uint64_t requestId);
    void notifyPenToggleFailed(interfaces::IVideoWindow* window, int32_t action, uint64_t requestId);
    void disableViewingPenNotLoggedIn();
    void showViewingPenLockedToast();
    bool isViewingPenActive() const { return viewing_pen_enabled_ == 1 && viewing_mode_; }
    int32_t viewingPenState() const { return viewing_pen_enabled_; }
    bool isPenTogglePending() const { return pen_toggle_pending_; }
    bool isInputRecoveryPending() const { return input_recovery_pending_; }
    client_core::video::ViewingAnnotationSession* viewingAnnotationSession() const { return annotation_session_.get(); }
    bool beginViewingStroke(int32_t screen, bool clearExisting, float x, float y);
    bool addViewingStrokePoint(float x, float y);
    void finishViewingStroke();
    void discardViewingStroke();
    void setViewModeToolbarVisible(bool visible, const std::string& source);
    bool isViewModeToolbarVisible() const { return viewing_toolbar_visible_; }
    // True when the hidden-toolbar tip should be shown.
    bool hideViewModeToolbar(const std::string& source);
    void suppressViewModeToolbarHiddenTip();
    // Direction above 0 zooms in, below 0 out, 0 nothing.
    void applyViewModeZoom(int32_t screen, int32_t direction, const std::string& source);
    bool hasCustomViewZoom() const { return viewing_custom_zoom_; }
    double viewZoom() const { return viewing_zoom_; }
    void setViewModeWindow(bool fitToWindow, const std::string& source);
    // The peer's answers to the pen toggle and to stroke batches.
    void onDrawToggleResult(const client_core::video::DrawToggleResult& result);
    void onDrawStrokeResult(const client_core::video::DrawStrokeResult& result);
    // Steady-clock nanoseconds for the notices' 5 s spacing (tests).
    void setSteadyClockForTesting(std::function<int64_t()> clock) { steady_now_ns_ = std::move(clock); }

    // Video mode (0 original size, 1 fit to window), the viewing toolbar
    // every window shows, and the cursor capture (while a window holds the
    // mouse or viewing mode is on).
    void applyVideoMode(int32_t mode, bool resetCustomZoom);
    void setVideoMode(int32_t mode) { applyVideoMode(mode, true); }
    int32_t videoMode() const { return screen_ ? screen_->videoMode() : 1; }
    void onVideoModeChanged(int32_t mode);
    interfaces::ViewingToolbarState viewingToolbarState(int32_t screen) const;
    void dispatchViewModeToolbar();
    void updateCaptureMouse(interfaces::IVideoWindow* window, bool capture);
    void applyCursorCapture(bool immediate, const std::string& source);
    bool isCursorCaptured() const { return capture_enabled_; }
    void setViewSize(int32_t screen, int32_t width, int32_t height);
    void setRenderRect(int32_t screen, int32_t x, int32_t y, int32_t width, int32_t height);

    // Mouse mode: 0 smart, 1 master, 2 controlled.
    void requestMouseMode(uint32_t mode);
    const interfaces::MouseModeState& mouseMode() const { return mouse_mode_; }

    // Model events (public for the tests that drive them).
    void onConnectionScreenInfo(const ConnectionScreenInfo& info);
    void onConnectionStatistics(const ConnectionStatistics& statistics);
    void onFrameRectWithScreen(const client_core::video::ConnectionFrameRectWithScreen& rect);
    void onControlData(const ConnectionData& data);
    void onNotifyConnectedError(const NotifyConnectedError& error);
    void onEventConnected();
    void onEventStartReconnect();
    void onSignalServerError(const client_core::video::VideoSignalServerErrorEvent& error);
    void onSystemMetrics(const SystemMetricsData& metrics);
    void onPrivateScreenRsp(const PrivateScreenResponse& response);
    void onVirtualDisplayCreateResult(const int32_t& code);
    void onEnterSuperScreen(const int32_t& code);
    void onReportErrorInfo(const ReportErrorInfo& error);
    void onEventServerStartUpgrade();
    void onNotifyDeviceBind(const NotifyDeviceBind& bind);
    void onConnectionStepNotice(const int32_t& step);
    void onDualNegotiateCapability(const DualNegotiateCapability& capability);
    void onVirtualDisplayDeleteResult(const RpcErrorCode& answer);
    void onQuitSuperScreen(const int32_t& code);
    void onVirtualMouseUpdateResult(const int32_t& code);
    void onCustomCursor(const ConnectionCustomCursor& cursor);
    void onFileDropEnabledChanged(const bool& enabled);

    // Choices of the session windows (video_presenter_decisions.cpp).
    static video_decisions::CommonToastDecision decideCommonToast(const video_decisions::CommonToastRequest& r);
    static video_decisions::DelayReasonDecision checkDelayReasonPreconditions(
        const video_decisions::DelayReasonRequest& r);
    static video_decisions::DelayReasonDecision decideDelayReasonWindow(const video_decisions::DelayReasonRequest& r);
    static video_decisions::ControllableDecision decideControllableState(const video_decisions::ControllableRequest& r);
    static video_decisions::OverlayRestoreDecision decideOverlayRestore(bool networkToRestore, bool ballToRestore,
                                                                        bool networkSwitchedOn, bool controllable,
                                                                        bool miniMode);
    static video_decisions::VirtualScreenRemovalDecision decideVirtualScreenRemoval(
        const video_decisions::VirtualScreenRemovalRequest& r);
    static video_decisions::CloseDecisionResult decideCloseButton(int32_t requestKind, bool secondaryWindow,
                                                                  bool presenterPresent, bool miniMode,
                                                                  bool primaryMinimised);
    static video_decisions::CloseDecision closeDecisionAfterConfirm() { return video_decisions::CloseDecision::kClose; }
    static int32_t decideMiniModeToggle(const video_decisions::MiniModeRequest& r);
    static int32_t decideMiniModeAfterExclusionConfirmed(const video_decisions::MiniModeRequest& r);
    static int32_t decideMiniModeAfterExclusionCancelled() { return 0; }
    static video_decisions::OverlayDecision decideOverlayInMiniMode(int32_t overlayKind, bool miniMode);
    // True for the codes with which the backend says the device is offline
    // or not reachable.
    static bool isDeviceOfflineCode(int32_t code) { return code == 2001 || code == 2003; }
    static bool isVirtualDisplayAddBlocked(bool hasScreenVirtual, bool sessionKindIs2, bool sessionKindIs4);
    static int32_t decideTabSwitch(int32_t, int32_t, int32_t, bool tabSwitching) { return tabSwitching ? 1 : 0; }
    static video_decisions::AddVirtualScreenDecision decideAddVirtualScreen(bool supported, int32_t screens,
                                                                            int32_t virtualScreens, int32_t screenLimit,
                                                                            int32_t virtualLimit);
    static int32_t decideTabClose(bool virtualScreen) { return virtualScreen ? 1 : 2; }
    static video_decisions::PrivacyPanelState normalizePrivacyPanelState(video_decisions::PrivacyPanelState state);
    // Also gives the loss as a percentage rounded up to 0.1.
    static video_decisions::NetworkQuality networkQualityLevel(double latencyMs, double loss, int64_t seconds,
                                                               double* lossPercent = nullptr);
    static video_decisions::StatisticsPanelRecord buildStatisticsPanelRecord(
        const video_decisions::StatisticsDisplay& statistics, double* lossPercent = nullptr);
    static video_decisions::DelayPanelRecord buildDelayPanelRecord(const video_decisions::StatisticsDisplay& statistics,
                                                                   int64_t context, double* lossPercent = nullptr);
    static int32_t latencyLevel(double latencyMs);
    static int32_t lossLevel(double lossPercent);
    static double lossPercent(double loss);

    // Privacy screen, the controlled side's version and upgrade, and the
    // session actions (video_presenter_actions.cpp).
    void resetReconnectData();
    void setControlledVersion(const std::string& version);
    const std::string& controlledVersion() const;
    void updateControlledVersion(const std::string& version);
    void setDeviceName(const std::wstring& name);
    const std::string& deviceName() const { return device_name_; }
    void onControlledVersionResult(const client_core::video::ControlledVersionResult& result);
    void onEventClientUiReady();
    void onSecureDesktopState(const ConnectionSecureDesktopState& state);
    // The release trigger went out: a held result is no longer shown.
    void onEventReleaseTriggerSent();
    void onEventControlledUpdatePackage();
    void onUpgradeReconnect(const int& value);
    void flushPendingControlledVersionResult();
    bool hasPendingControlledVersionResult() const { return pending_controlled_version_result_.has_value(); }
    // Without a model: the defaults, and requests answer false.
    SystemMetricsData settingMetric() const { return model_ ? model_->systemMetrics() : SystemMetricsData{}; }
    void setPrivateScreenType(int32_t value);
    int32_t privateScreenType() const { return settingMetric().privateScreenType; }
    void setAutoLockWhenClose(bool enable);
    bool isAutoLockWhenClose() const { return settingMetric().autoLock == 2; }
    bool requestAutoLockWhenClose(bool enable);
    bool requestPrivacyScreen(int32_t mode, int32_t value, const std::string& source);
    void suppressPrivacyScreenPrompt();
    // 0 opened, 1 peer too old, 2 no model context or home frame model.
    int32_t checkFileTransferSupport(const std::string& deviceId, const std::string& source);
    // Whether a peer of this version takes file transfer from a client
    // that needs at least `minimum`.
    static bool isFileTransferVersionAllowed(const std::string& peerVersion, const std::string& minimum);
    void promoteBusinessWindow(interfaces::IVideoWindow* window);
    static bool transferBusinessWindow(interfaces::IVideoWindow* window);
    static bool isDeviceConnected(const std::string& deviceId);
    std::unique_ptr<client_core::video::PrivacyScreensaverPresenter> createPrivacyScreensaverPresenter(
        bool privacyScreenMode, bool privacyScreenOn);
    static void reportDragFiles(int32_t count);
    static void reportFrameRateMenuClick(bool enabled);
    static void reportSuperResolutionMenuClick(bool enabled);
    void stopScreenTrackRender(const std::vector<shared::streaming::ScreenSource>& sources, int32_t screen);
    static bool isMicrophoneSupported() { return false; }
    static int32_t microphoneCount() { return 0; }
    static bool isMicrophoneOpen() { return false; }
    std::vector<shared::streaming::ScreenSource> screenSources() const;
    std::string screenName(int32_t screen) const;
    shared::streaming::ScreenIdentity screenIdentity(int32_t screen) const;
    shared::streaming::ScreenSource::Rect currentResolution(int32_t screen) const;
    std::vector<shared::streaming::ScreenSource::Rect> supportedResolutions(int32_t screen) const;
    bool isPrimaryScreen(int32_t screen) const;
    bool readDevicePreference(const std::string& key) const { return model_ && model_->readDevicePreference(key); }
    // The user asked not to be asked again for this box (per device); false
    // without a model.
    bool isMessageBoxSuppressed(const std::string& key) const { return readDevicePreference(key); }
    void setMessageBoxSuppressed(const std::string& key, bool suppressed) { writeDevicePreference(key, suppressed); }
    void writeDevicePreference(const std::string& key, bool value) {
        if (model_) model_->writeDevicePreference(key, value ? 1 : 0);
    }
    // The controlled side's update prompt, as the model gates it: the gate
    // state (0 the update may be asked for, 1 asked, 2 waiting for the
    // secure desktop, 3 locked, 4 its interface not ready, 5 view mode; 2
    // without a model), whether the peer told if its interface is ready,
    // the query marked as sent, the prompt delay (ms, called on the reply
    // thread), whether an update type and version call for a prompt, and
    // the version a reminder was shown for.
    int32_t controlledUpgradeState();
    bool controlledUpgradeFlag() const { return model_ && model_->hasClientUiReadyState(); }
    void markControlledUpgradeHandled() {
        if (model_) model_->markControlledUpdateQueried();
    }
    void scheduleControlledUpdateDelay(std::function<void(int32_t)> callback);
    bool shouldRemindControlledUpgrade(const std::string& type, const std::string& version) const;
    void storeControlledUpgradeReminder(const std::string& version) {
        if (model_) model_->storeUpgradeReminder(version);
    }
    // Files dropped on the session: whether they may be (0 not connected, 1
    // allowed, 2 refused) and the transfer to a point of a remote screen (0
    // without a connection).
    int32_t dragDropState() const { return model_ ? model_->dragDropState() : 0; }
    int32_t startDragDropTransfer(const std::vector<std::wstring>& files, int32_t screen, int32_t x, int32_t y);
    void stopAcquireUpdate();
    void sendReleaseTrigger(bool immediate, ReleaseTriggerScene scene);
    void finishControlledUpgrade(const std::string& source, int32_t step) {
        if (model_) model_->finishControlledUpgrade(source, step);
    }
    void reconnectWithNewId(const std::string& id, int32_t reason) {
        if (model_) model_->reconnectWithNewId(id, reason);
    }

    // What the session menu shows and asks (video_presenter_menu.cpp). The
    // screen queries answer "unknown screen" values for an id not in the
    // list; the sound requests are false unless the peer took them.
    int32_t peerPlatform() const;
    bool isRemoteAssistSession() const;
    bool isCaptureSettingSupported(int32_t level) const;
    bool isSuperScreenSource(int32_t screen) const;
    bool isVirtualScreenSource(int32_t screen) const;
    bool isBuiltInDisplay(int32_t screen) const;
    shared::streaming::ScreenSource::Rect originalDisplayMode(int32_t screen) const;
    // The level chosen (0 clear, 2 high definition, 3 original, 4
    // automatic, 5 custom) and the automatic mode's current one.
    int32_t qualityLevel(int32_t* autoLevel = nullptr) const;
    int32_t frameRate() const;
    bool isTrueColorOn() const;
    bool isHdrOn() const;
    // Mutes or restores the controlled side's sound: true when the action and
    // its duration both went out; a peer too old for it has every window
    // show the outdated-version notice.
    bool muteControlledSound(bool mute);
    // Whether the controlled side can switch its display off (true without
    // a session model).
    bool supportsEnhancedPrivateScreen() const;
    // Whether the controlled side's sound comes back when the session ends
    // (false: the mute is permanent); the same answers as the mute.
    bool restoreSoundAfterConnect(bool restore);

    // What the content window's prompts ask and change
    // (video_presenter_prompts.cpp). A feature is asked of the peer's
    // platform and version for a role (0 the controlled side).
    bool isPeerFeatureSupported(int32_t role, const std::string& feature) const;
    bool queryControlledUpgrade(int32_t platform, const std::string& version);
    // Whether an update type and version call for a prompt, and whether it
    // is forced.
    std::pair<bool, bool> controlledUpgradePromptDecision(const std::string& type, const std::string& version) const;
    int32_t frameRateCount() const;
    int32_t customBitrate() const;
    void setScreenTrueColor(bool enabled);
    // The other windows of the session stop their video: one window shows
    // everything (the super screen).
    void keepOnlyWindow(interfaces::IVideoWindow* window);

    bool isCurrentRelay() const { return current_is_relay_; }
    int32_t connectErrorCode() const { return connect_error_code_; }
    void setControlMode(int32_t mode) { control_mode_ = mode; }

private:
    bool isAttached(const interfaces::IVideoWindow* window) const;
    void showVersionOutdatedNoticeOnWindows();
    // Hands the merged screen list to the windows: the super-screen window
    // takes it whole, else each window takes the screens it shows, a window
    // awaiting a virtual display takes a new one, the first window the rest.
    void distributeScreenSources(const std::vector<shared::streaming::ScreenSource>& previous,
                                 std::vector<shared::streaming::ScreenSource>& current, bool superScreen);
    // Gives the screen to the first window awaiting a virtual display.
    bool offerToAwaitingWindow(const shared::streaming::ScreenSource& source);
    // The first window that waits for a virtual display it asked for.
    interfaces::IVideoWindow* windowAwaitingVirtualDisplay() const;
    // Every window lays out every remote screen again, after the delay.
    void refreshScreenLayoutLater(uint32_t delayMs);
    // The live connection model of this remote-assistance session, if any.
    std::shared_ptr<ControlConnectionModel> remoteAssistConnection() const;
    bool isAnnotationAvailable() const;
    int64_t steadyNowNs() const;
    // Drops the pen and any stroke in progress (reconnect, viewing left).
    void resetViewingPen();
    void onAllWindowsClosed();
    void stopSessionTimers();
    static int32_t localScreenCount();
    // Keeps the fit-to-window scale of a screen from its frame rectangle.
    void noteAdaptiveScale(const client_core::video::ConnectionFrameRectWithScreen& rect);
    void tellKnownFrameRect(interfaces::IVideoWindow* window, int32_t screen);
    void broadcastMouseModeState(const interfaces::MouseModeState* state, int32_t reason,
                                 const interfaces::RestorePoint* restore);
    void applySpecialGameMouse(const std::string& data, const nlohmann::json& payload);
    void applyCaptureUnavailable();
    void applyCursorChange(const nlohmann::json& payload);
    interfaces::IVideoWindow* windowShowing(int32_t screen) const;
    void sendScreenRenderConfig(int32_t screen);
    // A stored custom bitrate in Mbit/s, snapped to the menu's steps, in bit/s.
    static int32_t customBitrateBps(int32_t mbps);
    std::wstring text(int32_t kind) const;
    void showFailure(int32_t textKind);
    void showFailureWithQuality(int32_t textKind, int32_t streamQuality);
    void reportHdrMenuClick(bool requested, int32_t state);
    void refreshOfflineDevice(int32_t code);
    // A found candidate: true when it reaches the quality, else the
    // reachable quality is named in every window.
    bool acceptCandidate(const shared::streaming::StreamCandidate& candidate, int32_t quality,
                         shared::streaming::StreamCandidate& capability);

    std::shared_ptr<client_core::video::VideoModel> model_;
    client_core::video::VideoScreenState* screen_ = nullptr;
    std::shared_ptr<client_core::remote_assist::RemoteAssistSavedDeviceModel> remote_assist_saved_device_model_;
    std::shared_ptr<client_core::signaling::SignalingStatusModel> signaling_status_model_;
    bool remote_assist_watch_ = false;
    std::weak_ptr<client_core::my_device::MyDeviceModel> my_device_model_;
    std::vector<interfaces::IVideoWindow*> windows_;
    interfaces::MouseModeState mouse_mode_;
    std::map<int32_t, client_core::video::ConnectionFrameRectWithScreen> frame_rects_;
    std::string device_id_;
    std::string device_name_;
    int32_t connect_error_code_ = -1;
    bool video_stopped_ = false;
    bool subscribed_ = false;
    bool video_session_initialized_ = false;
    bool first_frame_received_ = false;
    bool current_is_relay_ = false;
    int32_t video_view_max_count_ = 1;
    std::function<std::wstring(int32_t)> ui_text_;
    std::function<int64_t()> now_ms_;
    std::map<int64_t, int32_t> pending_virtual_display_deletes_;
    bool use_relay_ = false;
    bool check_relay_result_pending_ = false;
    int64_t check_relay_result_start_time_ = 0;
    int64_t last_relay_request_time_ = 0;
    bool opened_before_ = false;
    bool sound_enabled_ = true;
    int32_t local_width_ = 0;
    int32_t local_height_ = 0;
    int32_t control_mode_ = 1;
    std::unique_ptr<utils::Timer> clock_timer_;
    std::unique_ptr<utils::Timer> stream_timer_;
    uint64_t clock_ticks_ = 0;
    std::string controlled_version_;
    std::optional<client_core::video::ControlledVersionResult> pending_controlled_version_result_;

    // Viewing mode (video_presenter_viewing.cpp).
    std::unique_ptr<client_core::video::ViewingAnnotationSession> annotation_session_;
    bool viewing_mode_ = false;
    int32_t viewing_pen_enabled_ = 0;
    bool viewing_toolbar_visible_ = false;
    bool input_recovery_pending_ = false;
    bool viewing_custom_zoom_ = false;
    double viewing_zoom_ = 1.0;
    std::map<int32_t, double> adaptive_scales_;
    bool initial_view_mode_requested_ = false;
    bool pen_toggle_pending_ = false;
    uint64_t pen_toggle_request_id_ = 0;
    int32_t pen_toggle_action_ = 0;
    interfaces::IVideoWindow* pen_toggle_source_ = nullptr;
    std::unique_ptr<utils::Timer> pen_toggle_timeout_timer_;
    int64_t pen_locked_toast_time_ = 0;
    int64_t view_mode_hint_time_ = 0;
    struct SentButton {
        int32_t screen = 0;
        int32_t mode = 0;
    };
    std::unordered_map<int32_t, int32_t> sent_pressed_keys_;
    std::unordered_map<int32_t, SentButton> sent_pressed_buttons_;
    std::unordered_set<int32_t> held_keys_;
    std::unordered_set<int32_t> held_buttons_;
    interfaces::IVideoWindow* input_window_ = nullptr;
    interfaces::IVideoWindow* capture_owner_ = nullptr;
    bool capture_enabled_ = false;
    std::function<int64_t()> steady_now_ns_;
};
