#pragma once

// The content window of a session window: the render surface inside a
// scroll area, fitted to the remote picture (fit to window, or original
// size with scroll bars and the view-only zoom and crop), with the
// overlays that sit over the picture (floating ball in full screen,
// statistics ball, delay-reason notice, toast) and the session menu.
//
// Layout work is coalesced into at most one deferred pass, tagged with a
// generation; a synchronous pass (a mode change) cancels a queued one, and
// a pass never runs inside another. Crop offsets are kept per remote screen
// until the view returns to actual size.
//
// Threading: GUI thread only. The presenter is asked for at each use
// through the session window, never kept.

#include "client_core/video/presenter/video_window.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"

#include <QHash>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QAbstractScrollArea;

class QTimer;
class VideoPresenter;

namespace client_core::video {
struct ControlledVersionResult;
}
namespace shared::streaming {
struct ScreenSource;
}

namespace client_ui::video_ui {

class MiniOpacityHintLabel;
class MiniOpacityPreviewWindow;
class SessionPanels;
class SmartMouseMessageBox;
class AllowControllAbleErrorWidget;
class ViewingModeToolbar;
class PrivacyScreensaverWidget;

class VideoContentWindow : public SessionContent, public VideoMenuHost {
    Q_OBJECT
public:
    VideoContentWindow(VideoMainWindow* window, const QString& deviceId, int windowKind);
    ~VideoContentWindow() override;

    // The session window's content.
    VideoWidget* videoWidget() const override { return videoWidget_; }
    void showScreen(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight) override;
    void onFrameShown() override;
    void onPrivateScreenUpdated(int screenId, int errorCode, int currentType, int requestedType,
                                quint64 requestId) override;
    void onStatistics(const ConnectionStatistics& statistics) override;
    // The title's privacy badge and an open privacy panel follow it.
    void onSystemMetricsChanged(const SystemMetricsData& metrics) override;
    void refreshPrivacyState() override;
    void onConnectSeconds(int64_t seconds) override;
    void showNetworkStatus(bool show) override { setNetworkStatusShown(show); }
    void hideFloatingBall(bool hide) override;

    // The privacy screensaver settings, offered once per device the first
    // time the screensaver private screen is turned on; when the private
    // screen is not on yet, the box waits for the controlled side's
    // success.
    bool preparePrivacyScreensaverGuideOnce();
    void requestPrivacyScreensaverDialogAfterPrivateScreen(bool persistConfigured);
    void openPrivacyScreensaverDialog(bool persistConfigured);
    bool privacyDialogPending() const { return privacyDialogPending_; }
    int privacyDialogsOpened() const { return privacyDialogsOpened_; }

    // Fitting, zoom and crop.
    void scheduleVideoLayout();
    void updateVideoLayout(bool resetOffset, const char* source);
    void setVideoResolution(int screenId, int width, int height, int peerWidth, int peerHeight);
    void onVideoModeChanged(bool applyNow) override;
    void setViewingZoom(double zoom);
    void viewActualSize();
    void scrollBy(QPoint deltaLogical);
    void setZoomAnchor(QPoint viewportLogical);
    QRect cropRect() const { return cropRect_; }
    QPoint cropOffset() const { return cropOffset_; }
    double zoomScale() const { return zoomScale_; }
    bool customZoom() const { return customZoom_; }
    QAbstractScrollArea* scrollArea() const { return scrollArea_; }
    int currentScreenId() const { return currentScreenId_; }

    // The session menu at a global point, from the title bar or the ball.
    void showMenu(QPoint globalPoint);
    void showScreenRightMenu(int screenId, QPoint globalPoint);

    // Overlays.
    void setNetworkStatusShown(bool shown);
    void updateStatisticsBall(const StatisticsBallData& data);
    StatisticsBallWidget* statisticsBall() const { return statisticsBall_; }
    void createStatisticsBallWidget();
    void closeStatisticsBall();
    // The delay-reason notice for an engine's reason code, when the user,
    // the window and the last close allow it; closed after 10 s.
    void checkDelayReason(int code);
    void showDelayReason(int reason);
    void closeDelayReasonWindow();
    void onCloseDelayReasonWindowTimeout();
    void syncOverlayVisibility();
    SessionPanels* sessionPanels() const { return panels_; }
    DelayReasonWindow* delayReasonWindow() const { return delayReasonWindow_; }
    bool delayReasonDeclined() const { return delayReasonDeclined_; }
    SuspendedBallEx* floatingBall() const { return floatingBall_; }
    ui_kit::ToastWidget* toast() const { return toast_; }
    QWidget* removalBox() const { return removalBox_; }
    PrivacyScreensaverWidget* privacyChooser() const;
    MiniOpacityPreviewWindow* opacityPreview() const;
    void showMiniOpacityHint(double opacity) override;
    MiniOpacityHintLabel* opacityHint() const;
    void layoutFloatingWidgets();

    // What the session menu asks of the window.
    bool hasSessionWindow() const override;
    bool isChildWindow() const override;
    bool isFullScreen() const override;
    bool isMiniMode() const override;
    int devicePlatform() const override;
    QString peerVersion() const override;
    int screenTabCount() const override;
    void forwardToTabs(int value) override;
    void toggleMiniMode() override;
    void requestMiniWindowOpacity(bool showPreview, const QString& source, double opacity) override;
    void showToast(int kind, const QString& text, int seconds) override;
    void showPrivacyScreensaverSettings() override;
    void quitControl() override;
    void switchFullScreen() override;
    void showOnlyVirtualScreenTip() override;
    void showRemoveVirtualDisplayMessageBox(int screenId, const QString& name) override;
    void requestVersionControlView(int screenId, bool anyScreen, int content) override;
    void showSwitchSuperScreenMessageBox(int screenId) override;
    void showFpsNotSupportSuperScreenMessageBox(int screenId, int requested, int effective) override;
    void preparePrivacyScreensaverGuide() override;
    void clearPendingPrivacyScreensaverRequest() override;
    void startFileTransfer() override;
    // Mode 2 (the remote mouse) also tells the user how to get the mouse
    // back, unless they switched that hint off for the device.
    void requestMouseMode(int mode) override;
    SmartMouseMessageBox* smartMouseBox() const;
    // Hides the view-only toolbar (the menu, the surface, the toolbar's own
    // close); the hint that it can come back follows as a common toast.
    void closeViewingToolbar(const QString& source) override;
    // What the last controllable-error report said of the peer's sound.
    bool peerProvidesSound() const override { return peerSoundSupported_; }
    QSize localDisplaySize() const override;

    // What the controlled side reports (video_content_window_notices.cpp).
    struct VirtualDisplayResult {
        int status = 0;
        std::string json;  // the controlled side's detail, {"error_code": n}
    };
    struct VirtualDisplayResponse {
        uint64_t seq = 0;
        std::vector<VirtualDisplayResult> results;
    };
    void showConnectStage(int screenId, int stage);
    void onVideoSessionFailed(int code);
    void showPeerMessage(const std::wstring& text);
    void onVideoCapabilityUnsupported(int code);
    void onRelayStateChanged(bool switching, bool switched, bool tooFrequent);
    void onSuperScreenEnterResult(int code);
    void onScreenListUpdated(bool applied, const std::vector<shared::streaming::ScreenSource>& screens);
    void onVirtualDisplayResponse(const VirtualDisplayResponse& response);
    void addPendingVirtualDisplaySeq(uint64_t seq);
    bool isVirtualDisplaySeqPending(uint64_t seq) const { return pendingVirtualDisplaySeqs_.count(seq) > 0; }
    void onControlledUpdatePackageReady();
    QString currentQualityText() const;

    // Questions before the remote screen layout changes
    // (video_content_window_prompts.cpp).
    bool isScreenShown(int screenId, bool anyScreen) const;
    void showRemoveVirtualDisplayMessageBoxWithSource(int screenId, const QString& name, int source);
    void onRemoveVirtualScreenConfirmed(int screenId, bool fromDelete);
    void onCreateVirtualDisplayFailed(int code);
    void onScreenRemoved(int screenId);
    void recordVirtualDisplayCreation();
    int64_t lastCreateVirtualDisplayTime() const { return lastCreateVirtualDisplayTime_; }
    void showSuperScreenMessageBox(bool enter, int screenId, int width, int height);
    void askForTrueColor(int screenId);
    void askForHDR(int screenId);
    bool superScreenPending() const { return superScreenPending_; }
    bool frameRateRollbackPending() const { return frameRateRollbackPending_; }

    // The controlled side's update (video_content_window_upgrade.cpp).
    struct ControlledUpgradeResult {
        int code = 0;
        std::string updateType;
        std::string updateVersion;
    };
    void queryControlledUpgrade(const char* trigger);
    void notifyControlledVersionResult(const client_core::video::ControlledVersionResult& result);
    void onReleaseTriggerSent();
    void showControlledUpgradePrompt(const ControlledUpgradeResult& result, bool force);
    void showVersionControlView(int screenId, bool anyScreen, int content);
    void startControlledUpgradePromptTimer(const ControlledUpgradeResult& result, int delayMs);
    QTimer* upgradePromptTimer() const;
    bool upgradeTriggered() const { return upgradeTriggered_; }

    // While the controlled side installs its upgrade a waiting panel covers
    // the session window (a window of its own, placed on the session
    // window). Its countdown ends in a reconnect under a new identifier; the
    // first frame after the reconnect takes it away. Not shown in mini mode.
    void onServerStartUpgrade() override;
    void showUpgradeLoading();
    void startUpgradeReconnect(int stage);
    void markUpgradeReconnected();
    void onConnectedSuccess();
    void hideUpgradeLoading();
    void resizeUpgradeLoading(int width, int height);
    ui_kit::UpgradeLoadingWidget* upgradeLoading() const { return upgradeLoading_.data(); }
    bool upgradeInProgress() const { return upgradeInProgress_; }

    // Modes (video_content_window_modes.cpp): mini mode hides the floating
    // widgets and brings back those that were up; full screen swaps the
    // title bar for the floating ball, whose dock and place are kept per
    // device; the window's place is kept per device before full screen.
    void hideOverlaysForMiniMode() override;
    void restoreOverlaysFromMiniMode() override;
    void onFullScreenChanged(bool fullScreen) override;
    void saveFloatingBallState();
    void saveFloatingBallStateAndHide();
    void loadFloatingBallPosition();
    void toggleFloatingBall();
    void applyFloatingBallVisibility();
    bool saveWindowGeometry();
    QRect floatingBallRect() const;
    void setControllable(bool controllable) { controllable_ = controllable; }
    bool controllable() const { return controllable_; }

    // The peer's control permissions: a peer that does not allow control is
    // covered (full page, compact in mini mode); a capture error is shown by
    // the render surface. The sound flag is kept for the session menu.
    void onControllableError(bool isCaptureError, bool captureDetail, bool keyboardMouseAllowed,
                             bool peerSoundSupported);
    // The peer allows control again: the cover goes.
    void clearControllableError();
    AllowControllAbleErrorWidget* controllableErrorWidget() const;
    bool peerSoundSupported() const { return peerSoundSupported_; }
    bool hasPendingToast() const { return pendingToast_.valid; }

    // Input (video_content_window_input.cpp): the remote cursor, the
    // secure desktop, files dropped on the picture and the view-only
    // toolbar's actions, all for the screen this window shows.
    static const char* platformName(int platform);
    void setStandardCursor(int id) override;
    void setCustomCursor(const CustomCursorShape& shape) override;
    void onSecureDesktopStateChanged(const ConnectionSecureDesktopState& state) override;
    bool sendMouseMoveAtGlobal(int x, int y);
    void setFileDropEnabled(bool enabled);
    void onFilesDropped(const std::vector<std::wstring>& paths, QPoint position);
    void onFileDragMoved(QPoint position);
    bool addAnnotationPoint(QPoint position, const char* phase);
    void onToolbarSelectHand();
    void onToolbarSelectPen();
    void onToolbarZoom(int direction);
    void onToolbarSetWindowMode(bool adaptive);

    // View-only state and the common toast (video_content_window_viewing.cpp).
    // Common toast types 1..3, a higher one more important; 3 is the
    // hidden-toolbar hint. In mini mode or while minimised a toast waits
    // (only the most important one) until the window is back.
    static constexpr int kToolbarHintToast = 3;
    void applyViewingState(const interfaces::ViewingToolbarState& state) override;
    void showCommonToast(int type, const QString& text, const QString& actionText, std::function<void()> action);
    void hideCommonToast();
    int commonToastType() const { return commonToastType_; }
    QString commonToastText() const;
    ui_kit::ToastWidget* commonToast() const { return commonToast_.data(); }
    bool hasPendingCommonToast() const { return pendingCommonToast_.valid; }
    static QString hiddenToolbarText();
    void refreshViewModeToolbarShortcuts();
    // The view-only toolbar, made with the first view-only state.
    ViewingModeToolbar* viewingToolbar() const;
    // Whether the peer takes pen strokes: false until the first view-only
    // state says so.
    bool isAnnotationSupported() const { return viewingAnnotationAvailable_; }

    // The connection's progress text while the picture is not there yet.
    const QString& connectStageText() const { return connectStageText_; }

Q_SIGNALS:
    void sigCloseMenu();
    void connectStageChanged(const QString& text);
    // The view-only toolbar's tool tips for the pen and close buttons, with
    // their shortcuts; and each view-only state as applied.
    void viewingToolbarToolTipsChanged(const QString& pen, const QString& close);
    void viewingStateApplied(const interfaces::ViewingToolbarState& state);

public Q_SLOTS:
    void onShowMenu();
    void onUpgradeWaitTimeout();
    void onSendCollapseState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VideoPresenter* presenter() const;
    QSize frameSize() const;
    double devicePixelRatio() const;
    void fitLayout(bool resetOffset, const char* source);
    void zoomLayout(bool resetOffset, const char* source);
    void reportCrop(int width, int height);
    void saveScreenCropOffset();
    void fitWindowToAspect(int width, int height);
    void onScrollBarValueChanged();
    void applyScrollTransform();

    VideoMainWindow* window_;
    QString deviceId_;
    int windowKind_;
    QAbstractScrollArea* scrollArea_;
    VideoWidget* videoWidget_;

    int currentScreenId_ = -1;
    QSize pixelSize_;
    QPoint cropOffset_;
    QHash<int, QPoint> screenCropOffsets_;
    QRect cropRect_;
    int reportedScreenId_ = -1;
    QSize reportedCropSize_;
    double zoomScale_ = 1.0;
    bool customZoom_ = false;
    QPoint zoomAnchor_;
    bool zoomAnchorValid_ = false;
    bool layoutScheduled_ = false;
    uint64_t layoutGeneration_ = 0;
    const char* pendingLayoutSource_ = nullptr;
    bool pendingLayoutReset_ = false;
    bool layoutInProgress_ = false;

    QPointer<SuspendedBallEx> floatingBall_;
    QPointer<StatisticsBallWidget> statisticsBall_;
    QPointer<DelayReasonWindow> delayReasonWindow_;
    QPointer<ui_kit::ToastWidget> toast_;
    QPointer<QWidget> removalBox_;
    QPointer<PrivacyScreensaverWidget> privacyChooser_;
    QPointer<MiniOpacityPreviewWindow> opacityPreview_;
    QPointer<MiniOpacityHintLabel> opacityHint_;
    SessionPanels* panels_ = nullptr;
    QPointer<SmartMouseMessageBox> smartMouseBox_;
    void showSmartMouseHint();
    bool menuVisible_ = false;
    int64_t delayReasonClosedAt_ = 0;  // seconds since the epoch
    void moveDelayReasonWindow();
    bool networkStatusShown_ = false;
    StatisticsBallData ballData_;
    bool delayReasonDeclined_ = false;
    bool wasFullScreen_ = false;
    bool privacyDialogPending_ = false;
    bool privacyDialogPersistConfigured_ = false;
    int privacyDialogsOpened_ = 0;

    QString connectStageText_;
    bool miniMode_ = false;
    bool controllable_ = true;
    bool peerSoundSupported_ = true;
    QPointer<AllowControllAbleErrorWidget> controllableErrorWidget_;
    void placeControllableErrorWidget();
    bool statisticsBallBeforeMini_ = false;
    bool floatingBallBeforeMini_ = false;
    struct PendingToast {
        bool valid = false;
        int kind = 0;
        QString text;
        int seconds = 3;
    };
    PendingToast pendingToast_;
    bool floatingBallAllowed() const;
    bool superScreenPending_ = false;
    bool frameRateRollbackPending_ = false;
    int rollbackFrameRate_ = 0;
    int rollbackFrameRateCount_ = 0;
    std::set<uint64_t> pendingVirtualDisplaySeqs_;
    int64_t lastCreateVirtualDisplayTime_ = 0;
    bool upgradeTriggered_ = false;
    QPointer<QTimer> upgradePromptTimer_;
    QPointer<ui_kit::UpgradeLoadingWidget> upgradeLoading_;
    bool upgradeInProgress_ = false;
    bool upgradeReconnected_ = false;
    bool firstFrameShown_ = false;
    void placeUpgradeLoading();

    interfaces::ViewingToolbarState viewingState_;
    bool viewingStateReceived_ = false;
    bool modeLayoutApplied_ = false;
    bool viewingToolbarActive_ = false;
    bool viewingAnnotationAvailable_ = false;
    QPointer<ViewingModeToolbar> viewingToolbar_;
    void ensureViewingToolbar();
    QPointer<ui_kit::ToastWidget> commonToast_;
    int commonToastType_ = 0;
    struct PendingCommonToast {
        bool valid = false;
        int type = 0;
        QString text;
        QString actionText;
        std::function<void()> action;
    };
    PendingCommonToast pendingCommonToast_;
    void placeCommonToast();
    void resumePendingCommonToast();

    void handleTrueColorResult(const std::string& json);
    void showVirtualDisplayCreateResult(const std::string& json);
    void showInfoBox(const QString& title, const QString& text);
    void showRemovalQuestion(int screenId, const QString& name, bool fromDelete);
    void showCommonBox(const QString& title, const QString& content, const QString& confirm, const QString& cancel,
                       std::function<void()> onConfirm, std::function<void()> onCancel = {});
    void triggerControlledUpgrade(const ControlledUpgradeResult& result, bool force);
    void closeSessionWindowByUser();
    void releaseTitleMenuButton();
    // Runs the session menu at the two anchors (see showVideoMenu for the
    // placement); false when this window went away meanwhile.
    bool runSessionMenu(QPoint leftAnchor, QPoint rightAnchor);
    QSize queryLocalDisplaySize() const { return localDisplaySize(); }
    int dpiScale() const;
};

}  // namespace client_ui::video_ui
