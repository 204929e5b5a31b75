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

#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_window.h"
#include "client_ui/uikit/widgets/windows/basic_main_window.h"
#include "shared/streaming/screen_source.h"

class QTimer;
class QToolButton;
class VideoPresenter;

namespace client_ui::video_ui {

class SessionContent;
class TabWidget;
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
    bool isPrimary() const { return m_isPrimary; }
    bool isChildWindow() const { return !m_isPrimary; }
    bool sessionStarted() const { return m_sessionStarted; }
    int tabCount() const;
    bool videoStopped() const;
    CloseReason closeReason() const { return m_closeReason; }

    // Closing.
    bool requestCloseAsBusinessTransition();
    void closeAsUserExit();
    // The stop and release gate: true when the window may go.
    bool closeSessionWindow();
    void switchScreen(int32_t screenId, bool notify);

    // Session message boxes, one at a time over the window. A typed box
    // whose "Do not show again" the user confirmed runs its confirm action
    // at once; a hidden or minimised window shows none.
    void showTypedMessageBox(int type, const VideoMessageBoxOptions& options);
    void showQuestionMessageBox(const QString& title, const QString& text, const QString& confirmText,
                                const QString& cancelText, std::function<void()> onConfirm,
                                std::function<void()> onCancel);
    void closeMessageWindow();
    bool isMessageBoxVisible() const { return m_messageBoxVisible; }
    VideoMessageFrame* messageWindow() const;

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
    void consumePendingVirtualDisplay() override { --m_pendingVirtualDisplayCount; }
    void setSuperScreenFlag(bool superScreen) override { m_superScreen = superScreen; }
    bool superScreenFlag() const override { return m_superScreen; }
    void onStartReconnect() override { m_bStartReconnect = true; }
    void showFailureMessage(int32_t screenId, const std::wstring& text) override;
    void showFailureMessageWithArgument(int32_t screenId, const std::wstring& text,
                                        const std::wstring& argument) override;
    void setCursorType(int32_t cursorType) override;
    void setCustomCursor(const ConnectionCustomCursor& cursor) override;
    void onSecureDesktopState(const ConnectionSecureDesktopState& state) override;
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

    bool promoteSiblingToPrimary();
    void becomePrimary();

Q_SIGNALS:
    void sigWindowMoved();

public Q_SLOTS:
    void onTabChanged(int lastScreenId, int toScreenId);
    void onTabClose(int index, int screenId, const QString& name);
    // Tears a screen off into a clone window of its own at a global point.
    VideoMainWindow* onTabDraggedOut(int screenId, const QPoint& globalPos);
    void onMinBtnClicked();
    void onMaxBtnClicked(bool maximize);
    void onCloseBtnClicked();
    void onCloseMainWindow();
    void closeControlWindowByUserSlot(bool byUser);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool isMoveResizeBlocked() const override { return m_messageBoxVisible; }
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    void buildTitleBar();
    void onPresenterDeviceNameChanged(const std::string& name);
    void onSessionStarted(const QString& deviceName, const QString& peerVersion, int platform);
    void runCloseTransition();
    void interceptClose();
    void closeSession();
    VideoMainWindow* findPrimaryWindow();
    void handScreenBackToPrimary();
    void showUserQuitConfirmMessageBox();
    bool canShowMessageBox() const;
    void showInFrame(QWidget* box);
    void onMessageBoxClose(VideoMessageFrame* frame);
    void retryRefusedClose();
    void showScreenInContent(int32_t screenId);
    static QString screenName(const shared::streaming::ScreenSource& source);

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
};

// The session window a widget lies in, found by its object name; null when
// the widget is in none.
VideoMainWindow* findVideoMainWindow(const QWidget* widget);

}  // namespace client_ui::video_ui
