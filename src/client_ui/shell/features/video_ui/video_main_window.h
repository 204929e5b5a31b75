#pragma once

// The top-level window of one remote-control session. The session's
// VideoPresenter drives it through interfaces::IVideoWindow; the window
// shows the remote screens as tabs of its title bar and the chosen one in
// its content window's render surface. One session may have several
// windows (the primary and its clones) sharing the presenter.
//
// Closing always ends in closeEvent, which stops the window's video and
// releases the render surface before the window goes; a close that the
// engine cannot complete yet is refused and tried again once the engine
// answers.
//
// Threading: GUI thread only; the presenter calls in on the GUI thread.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_window.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_mode_state.h"
#include "client_ui/shell/features/video_ui/title_bar_state.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"
#include "shared/streaming/screen_source.h"

class QTimer;
class QToolButton;
class VideoPresenter;

namespace ui_kit {
class ToastWidget;
}

namespace client_ui::keyboard {
class KeyboardShortcutRuntimeManager;
}

namespace client_ui::video_ui {

class MiniMessageBox;
class MiniWindowChrome;
class SessionContent;
class TabWidget;
struct TabInfo;
class VideoMessageFrame;
struct VideoMessageBoxOptions;
class VideoWidget;

// What a clone window is made for: the screen it shows and its size.
struct VideoWindowCloneOptions {
    shared::streaming::ScreenSource screen;
    QSize size;
};

class VideoMainWindow : public ui_kit::BasicMainWindow, public interfaces::IVideoWindow {
    Q_OBJECT

public:
    enum CloseReason : int32_t { Unknown = 0, UserExitSession = 1, BusinessTransition = 2 };
    // What kind of notice asks to appear, and whether it may.
    enum class NoticeKind : int32_t {
        kToast = 0,
        kTypedMessageBox = 1,
        kMiniConfirmBox = 2,
        kCommonMessageBox = 3,
        kErrorMessageBox = 4,
        kQuestionMessageBox = 5,
        kStatisticsPanel = 11,
        kPrivacyPanel = 12,
    };
    enum class NoticePresentation : int32_t { kShow = 0, kSuppress = 1, kShowInMiniMode = 2 };
    using CloneWindowFactory =
        std::function<VideoMainWindow*(VideoMainWindow* source, const VideoWindowCloneOptions& options)>;

    VideoMainWindow(const QString& deviceId, const QString& sessionText, int sessionKind, QWidget* parent = nullptr);
    ~VideoMainWindow() override;

    // Creates the session's presenter, attaches it and starts the session;
    // false (nothing changed) without a session connection.
    bool initialise(const std::string& deviceNameUtf8, const QString& deviceName, const QString& peerVersion,
                    int platform);
    bool attachPresenter(std::shared_ptr<VideoPresenter> presenter);
    void setLocalDisplayInfo(int width, int height, int adaptMode);
    void startVideoSession(const client_core::video::VideoSessionRequest& request);
    void setCloneWindowFactory(CloneWindowFactory factory);
    // Makes `clone` show this window's screen of the options as a window of
    // its own, sharing the presenter; false when it cannot.
    bool clone(VideoMainWindow* clone, const VideoWindowCloneOptions& options);
    void updateDeviceName(const QString& name);
    void updateControlledVersion(const QString& version);
    void setDeviceName(const QString& name);

    VideoPresenter* presenter() const { return m_presenter.get(); }
    QString deviceId() const { return m_deviceId; }
    QString deviceName() const { return m_deviceName; }
    QString peerVersion() const { return m_peerVersion; }
    const QString& sessionText() const { return m_sessionText; }
    int sessionKind() const { return m_sessionKind; }
    bool isRemoteAssistWindow() const { return m_sessionKind == 2; }
    int devicePlatform() const { return m_devicePlatform; }
    SessionContent* contentWindow() const { return m_contentWindow; }
    VideoWidget* videoWidget() const { return m_videoWidget; }
    TabWidget* tabWidget() const { return m_tabs; }
    // Where a dragged window of the device joins this one (global); empty
    // when the strip has no room.
    QRect tabDropZone() const;
    void setMultiScreenSupported(bool supported) { m_multiScreenSupported = supported; }
    bool isMultiScreenSupported() const { return m_multiScreenSupported; }
    bool isPrimary() const { return m_isPrimary; }
    bool isChildWindow() const { return !m_isPrimary; }
    bool sessionStarted() const { return m_sessionStarted; }
    int tabCount() const;
    bool videoStopped() const;
    CloseReason closeReason() const { return m_closeReason; }

    // Closing.
    bool requestCloseAsBusinessTransition();
    void closeAsUserExit();
    // Asks whether to end the remote connection (the close button's and the
    // session menu's question); a confirmed answer ends the session.
    void showUserQuitConfirmMessageBox();
    // Stops the window's video and closes it through its content window
    // (queued, so the caller returns first).
    void stopVideoAndClose();
    // The stop and release gate: true when the window may go.
    bool closeSessionWindow();
    void switchScreen(int32_t screenId, bool notify);

    // Virtual screens: displays the controlled side creates for this
    // session on request and removes again when their tab is closed. A
    // request waits for two events, the peer's answer and the new screen in
    // a later screen list; the screen then becomes a tab of the window that
    // asked (video_main_window_virtual_screens.cpp).
    // Asks the user (unless told not to ask again) and then the peer to
    // remove a virtual screen; false when the screen is not a virtual one
    // of the session. The tab stays until the screen is removed.
    bool removeVirtualDisplay(int32_t screenId);
    // Drops the screen's tab without asking; a window left without tabs
    // closes.
    void removeScreen(int32_t screenId);

    // Session message boxes, one at a time over the window. A typed box
    // whose "Do not show again" the user confirmed runs its confirm action
    // at once; a hidden or minimised window shows none.
    void showTypedMessageBox(int type, const VideoMessageBoxOptions& options);
    // The question box, with the error icon when `showIcon`; `onClosed`
    // (may be empty) runs, queued, once the box's frame has closed, however
    // it was answered or replaced.
    void showQuestionMessageBox(const QString& title, const QString& text, const QString& confirmText,
                                const QString& cancelText, std::function<void()> onConfirm,
                                std::function<void()> onCancel, bool showIcon = false,
                                std::function<void()> onClosed = {});
    void closeMessageWindow();
    bool isMessageBoxVisible() const { return m_messageBoxVisible; }
    VideoMessageFrame* messageWindow() const;
    // The kit's error box over the window; `onClosed` runs when it closes.
    void showErrorMessageBox(const QString& title, const QString& content, std::function<void()> onClosed = {});

    // Notices: one toast at a time over the window, gated like every
    // notice (mini mode shows none but its own confirm box).
    NoticePresentation decideNoticePresentation(NoticeKind kind) const;
    ui_kit::ToastWidget* showToast(int kind, const QString& text, const QString& buttonText, int seconds);
    ui_kit::ToastWidget* currentToast() const;
    void removeToast();
    bool isMiniMode() const { return m_contentWindow && m_miniState.mode == 1; }

    // Mini mode: a small always-visible tile that keeps showing the remote
    // screen, with the mini chrome instead of the title bar. Only one
    // device's windows are mini windows at a time; a session's mini windows
    // are tiled from the bottom-right corner of the primary screen unless
    // the user moved them away. Requests that arrive while one is handled
    // are counted: an even number cancels out.
    void toggleMiniMode();
    // Whether a toggle is being handled (requests are counted until it has
    // settled, after the current event).
    bool isMiniToggleSettling() const { return m_miniExitDeferred; }
    void executeMiniModeToggleDecision(int decision);
    void doEnterMini();
    void restoreFromMini(bool force);
    bool restoreMiniGeometry();
    void saveMiniGeometry();
    void refreshMiniChrome();
    // The confirm box of a mini window (only in mini mode); one at a time,
    // the window's size is fixed while it shows.
    void showMiniConfirmMessageBox(int type, const VideoMessageBoxOptions& options, bool compact);
    MiniMessageBox* miniConfirmBox() const;
    void changeMiniOpacity(bool showPreview, const std::string& source, double opacity);
    void adjustMiniOpacityByWheel(int steps);
    void flushMiniOpacity();
    double miniOpacity() const { return m_miniOpacity; }
    const MiniModeState& miniState() const { return m_miniState; }
    void setMiniSlot(int slot) { m_miniState.slotIndex = slot; }
    MiniWindowChrome* miniChrome() const { return m_miniChrome; }
    bool isPinnedOnTop() const { return m_pinnedOnTop; }
    QRect miniGeometry() const { return m_miniGeometry; }

    // Window modes: full screen hides the title bar and fills the screen;
    // the keep-above state goes through the X window manager.
    void switchFullScreen();
    bool isSessionFullScreen() const { return m_bFullScreen; }
    void setKeepAbove(bool above);
    bool isTitleBarMaximized() const { return m_titleBarState.maximized; }
    // Height of the bar above the content: the title bar, the mini title in
    // mini mode, 0 when it is hidden (full screen).
    int visibleTitleHeight() const;

    // The screen tabs move to the next screen (0) or the previous one (any
    // other value), wrapping; nothing until the tabs are set up.
    void forwardToTabs(int value);
    // Brings the session's next window (in the order the presenter took
    // them, wrapping) to the front.
    void switchToNextSiblingWindow();
    // Raises and activates the window for a request the user made in the
    // session (the window manager takes it as the user's own).
    void activateByUserAction();

    // The title bar shows one record, re-applied whole on every change.
    // The content window turns the tabs, the tool area (the session menu's
    // button) and the tool flag (the microphone) off while the peer refuses
    // control; the privacy refresh shows the privacy icon (for a peer that
    // offers every protection) and sets its attention.
    const TitleBarState& titleBarState() const { return m_titleBarState; }
    void setTabsEnabled(bool enabled);
    void setToolsEnabled(bool enabled);
    void setToolFlag(bool flag);
    void setPrivacyAttention(bool attention);
    void setPrivacyBadge(bool visible, bool attention);
    // Fills the record from what the window knows and applies it.
    void refreshTitleBar();

    // interfaces::IVideoWindow
    void applyScreenSource(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight, int32_t width,
                           int32_t height) override;
    int32_t currentScreenId() const override;
    interfaces::RenderTarget renderTargetForScreen(int32_t screenId) const override;
    interfaces::RenderTarget renderTarget() const override;
    void applyScreenSources(const std::vector<shared::streaming::ScreenSource>& previous,
                            std::vector<shared::streaming::ScreenSource>& remaining) override;
    void addScreenTab(const shared::streaming::ScreenSource& source) override;
    void stopAllVideo() override;
    void applyVideoModeLayout(bool resetOffset) override;
    void updateStatistics(const ConnectionStatistics& statistics) override;
    void onUpdateConnectSeconds(int64_t seconds) override;
    void showNetworkStatus(bool show) override;
    void hideFloatingBall(bool hide) override;
    void updateSystemMetrics(const SystemMetricsData& metrics) override;
    void onPrivateScreenResponse(int32_t screenId, int32_t code, int32_t currentType, int32_t requestedType,
                                 int64_t requestId) override;
    void onFrameRectChanged(bool changed, int32_t screenId,
                            const client_core::video::ConnectionFrameRectWithScreen& rect) override;
    void onConnectedSuccess() override;
    void showVideoSessionError(int32_t screenId, int32_t code, const std::string& detail) override;
    std::string windowId() const override { return m_windowId; }
    void applyControlledVersion(const std::string& version) override;
    void applyDeviceName(const std::wstring& name) override;
    void becomeBusinessWindow() override;
    bool transferBusinessRole() override;
    int32_t pendingVirtualDisplayCount() const override { return m_pendingVirtualDisplayCount; }
    void consumePendingVirtualDisplay() override;
    void setScreenControlsVisible(bool visible) override;
    void setSuperScreenFlag(bool superScreen) override { m_superScreen = superScreen; }
    bool superScreenFlag() const override { return m_superScreen; }
    void onStartReconnect() override;
    void showFailureMessage(int32_t screenId, const std::wstring& text) override;
    void showFailureMessageWithArgument(int32_t screenId, const std::wstring& text,
                                        const std::wstring& argument) override;
    void showPrivacyScreenNotSetPrompt() override;
    void onServerStartUpgrade() override;
    void onSignalServerError(const interfaces::SignalServerErrorInfo& info) override;
    void onConnectServerError(int32_t screenId, int32_t code) override;
    void setCursorType(int32_t cursorType) override;
    void setCustomCursor(const ConnectionCustomCursor& cursor) override;
    void onSecureDesktopState(const ConnectionSecureDesktopState& state) override;
    void updateControllableState(bool controllable, bool allowCapture, bool allowOperate, bool supportSound) override;
    void applyViewingToolbarState(const interfaces::ViewingToolbarState& state) override;
    void applyMouseModeState(const interfaces::MouseModeState* state, int32_t reason,
                             const interfaces::RestorePoint* restore) override;
    bool offerGlobalMousePosition(int32_t x, int32_t y) override;
    // What the controlled side reports goes on to the content window
    // (video_main_window_content_events.cpp).
    void showConnectionStep(int32_t screenId, int32_t step) override;
    void showCapabilityUnsupported(int32_t code) override;
    void showRelaySwitchState(bool switching, bool switched, bool tooFrequent) override;
    void showToastText(int32_t screenId, const std::wstring& text) override;
    void onEnterSuperScreenResult(int32_t code) override;
    void onVirtualDisplayCreated(int32_t code) override;
    void onVirtualDisplayCreateError(const RpcErrorCode& error) override;
    void promptSuperScreen(bool enter, int32_t screenId, const shared::streaming::ScreenSource::Rect& rect) override;
    void offerControlledUpdate(int32_t screenId, bool first, bool second) override;
    void offerControlledUpdateChecked(int32_t screenId, bool first, bool second) override;
    void onControlledUpdatePackageReady() override;
    void onControlledUpgradeResult(const client_core::video::ControlledVersionResult& result) override;
    void onReleaseTriggerSent() override;
    void onClientUiReady() override;
    void onUpgradeReconnect(int32_t stage) override;
    // The whole list for the window that shows the super screen (or asked
    // for it): the content window hands it back to updatePrimaryScreen.
    void applySuperScreenSources(bool superScreen, const std::vector<shared::streaming::ScreenSource>& sources) override;
    // Makes the tabs those of the list and selects its primary screen (else
    // its first); after a reconnect the selection restarts the render.
    void updatePrimaryScreen(const std::vector<shared::streaming::ScreenSource>& screens);

    bool promoteSiblingToPrimary();
    void becomePrimary();

Q_SIGNALS:
    void sigWindowMoved();

public Q_SLOTS:
    void onTabChanged(int lastScreenId, int toScreenId);
    void onTabClose(int index, int screenId, const QString& name);
    // The close button of a tab was clicked.
    void onTabCloseClicked(int screenId);
    void onAddTabClick();
    // The per-screen menu of a right-clicked tab (primary windows only).
    void showScreenRightMenu(int screenId, const QPoint& globalPos);
    // Tears a screen off into a clone window of its own at a global point.
    VideoMainWindow* onTabDraggedOut(int screenId, const QPoint& globalPos);
    void onMinBtnClicked();
    void onMaxBtnClicked(bool toNormal);
    void onCloseBtnClicked();
    void onCloseMainWindow();
    void closeControlWindowByUserSlot(bool byUser);
    void onWindowStateChanged(Qt::WindowState state);
    void onShowToastMessage(const QString& text);
    bool isIgnoreShowToast() const { return false; }
    void onBossKeyAboutToHide() { removeToast(); }
    void onMiniSwitchScreenClicked();
    void onMiniPinTopClicked();
    void onMiniExitClicked() { toggleMiniMode(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool isMoveResizeBlocked() const override { return m_messageBoxVisible; }
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onSizeRefreshed() override;
    void onExitSizeMove(const QSize& size) override;
    void wheelEvent(QWheelEvent* event) override;
    void onWindowScreenChanged() override;

private:
    // A session that ended on a connection error: the reason goes over the
    // home window, then the window closes.
    void closeWithConnectionError(int32_t code, const QString& message, bool showNotice);
    void onViewingInputBlocked(interfaces::IVideoWindow* window);
    void onViewingPenToggleFailed(interfaces::IVideoWindow* window, interfaces::ViewingTool tool);
    void onViewingPenUnavailable();
    void attachMiniMoveContext();
    void onViewingPenLocked();
    keyboard::KeyboardShortcutRuntimeManager* viewModeShortcuts() const;
    void subscribeViewingNotices(bool subscribe);
    void buildMiniChrome();
    QSize miniMinimumSize() const;
    std::string miniGeometryKey() const;
    void leaveMiniTilingOnClose();
    bool showsScreenNotice(int32_t screenId) const;
    void buildTitleBar();
    void registerTitleDragHandles();
    void applyTitleBarState();
    bool isVirtualDisplayAddBlocked() const;
    void createVirtualScreen();
    void applyVirtualScreenDecision(int decision);
    void requestVirtualDisplay();
    bool isVirtualSessionScreen(int32_t screenId, shared::streaming::ScreenSource* found) const;
    bool isShownByOtherWindow(int32_t screenId) const;
    void stampVirtualDisplayTime();
    // After tabs went away (posted): a window left without any closes.
    void checkTabsLeftLater(bool afterRemoveScreen);
    TabInfo tabFor(const shared::streaming::ScreenSource& source) const;
    void applyTitleSwitches();
    void onPresenterDeviceNameChanged(const std::string& name);
    void onSessionStarted(const QString& deviceName, const QString& peerVersion, int platform);
    // The privacy icon and its attention from what the peer offers now.
    void refreshPrivacyState();
    void runCloseTransition();
    void interceptClose();
    void closeSession();
    void closeOtherSessionWindows();
    void saveWindowPlacement();
    VideoMainWindow* findPrimaryWindow();
    void handScreenBackToPrimary();
    void handScreenBackTo(VideoMainWindow* target);
    // Joining another window of the device when moved over its tab strip
    // (video_main_window_merge.cpp).
    void checkMergeDuringMove();
    VideoMainWindow* findMergeTarget(QPoint globalPos) const;
    void mergeIntoTarget(VideoMainWindow* target);
    bool canShowMessageBox() const;
    void showInFrame(QWidget* box);
    void onMessageBoxClose(VideoMessageFrame* frame);
    void retryRefusedClose();
    void showScreenInContent(int32_t screenId);
    void reselectAfterReconnect();
    static QString screenName(const shared::streaming::ScreenSource& source);
    // The screen's video track in the list; -1 when it is not listed.
    static int32_t trackOf(const std::vector<shared::streaming::ScreenSource>& screens, int32_t screenId);

    QWidget* m_title = nullptr;
    TabWidget* m_tabs = nullptr;
    QToolButton* m_closeButton = nullptr;
    SessionContent* m_contentWindow = nullptr;
    VideoWidget* m_videoWidget = nullptr;

    std::shared_ptr<VideoPresenter> m_presenter;
    CloneWindowFactory m_cloneWindowFactory;
    QString m_deviceId;
    QString m_deviceName;
    QString m_peerVersion;
    QString m_sessionText;
    int32_t m_devicePlatform = 1;
    shared::streaming::ScreenSource m_screenSource;
    std::vector<shared::streaming::ScreenSource> m_screens;
    bool m_bInitTabs = false;
    bool m_hasStartRender = false;
    bool m_sessionStarted = false;
    bool m_isPrimary = false;
    bool m_bStartReconnect = false;
    int32_t m_pendingVirtualDisplayCount = 0;
    bool m_superScreen = false;
    std::string m_windowId;
    CloseReason m_closeReason = Unknown;
    int32_t m_sessionKind = 1;
    bool m_closeByUser = false;
    int m_localWidth = 0;
    int m_localHeight = 0;
    // A close the engine refused (its start still runs) is retried.
    bool m_closeRetryPending = false;
    bool m_messageBoxVisible = false;
    QPointer<VideoMessageFrame> m_messageWindow;
    QTimer* m_closeRetryTimer = nullptr;
    QPointer<ui_kit::ToastWidget> m_toast;
    bool m_multiScreenSupported = false;
    QTimer* m_mergeTimer = nullptr;
    bool m_merged = false;
    bool m_bFullScreen = false;
    bool m_constraintRefreshPending = false;
    QRect m_pendingNormalGeom;
    bool m_windowStateWatched = false;
    TitleBarState m_titleBarState;

    MiniWindowChrome* m_miniChrome = nullptr;
    QPointer<MiniMessageBox> m_miniConfirmBox;
    MiniModeState m_miniState;
    bool m_miniExitDeferred = false;
    int32_t m_miniExitDeferredCount = 0;
    bool m_applyingMiniGeometry = false;
    QRect m_miniGeometry;
    bool m_pinnedOnTop = false;
    double m_miniOpacity = 1.0;
    std::string m_opacitySource;
    bool m_opacityPending = false;
    QTimer* m_opacitySaveTimer = nullptr;
    QTimer* m_opacityHintTimer = nullptr;
};

// The top-level session windows in mini mode of devices other than
// `deviceId`, and making them leave mini mode.
std::vector<VideoMainWindow*> miniWindowsOfOtherDevices(const QString& deviceId);
void restoreMiniWindowsOfOtherDevices(const QString& deviceId);

// The session window a widget lies in, found by its object name; null when
// the widget is in none.
VideoMainWindow* findVideoMainWindow(const QWidget* widget);

}  // namespace client_ui::video_ui
