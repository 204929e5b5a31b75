/*
 * Shows one remote screen inside its session window and keeps the overlays, menus and dialogs
 * around the picture in step with it. Resizes, frames, zoom, mode and resolution changes lead to
 * updateVideoLayout, which scales the whole picture into the viewport or shows a crop of it and
 * passes the resulting rectangles to the surface and the presenter. The crop is held in device
 * pixels, with an offset remembered for each screen. Statistics drive the ball and the delay
 * notice, and private screen answers release a waiting dialog. The presenter is looked up through
 * the window at each use and may be null.
 */
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_core/config/config_store.h"
#include "client_core/connection/engine_events.h"
#include "client_core/main/client_core.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_report_adapter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/content_fit.h"
#include "client_ui/shell/features/video_ui/custom_scroll_area.h"
#include "client_ui/shell/features/video_ui/mac_support/allow_controll_able_error_widget.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/panels/private_screen_result.h"
#include "client_ui/shell/features/video_ui/panels/session_panels.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_feed.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/plain_content_window.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/privacy_screensaver_widget.h"
#include "client_ui/shell/features/video_ui/sub_windows/smart_mouse_message_box.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log.h"

#include <qpa/qplatformscreen.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace client_ui::video_ui {

namespace {

constexpr char kTag[] = "Client.Control";
// Written as a device preference when the user confirms a removal with the box's check mark set.
constexpr char kRemoveWithoutPrompt[] = "remove_virtual_display_no_prompt";
// Where the statistics ball and the delay-reason notice sit over the
// picture, and how long the notice stays.
constexpr int kBallRightMargin = 12;
constexpr int kBallBottomMargin = 80;
constexpr int kDelayReasonRightMargin = 20;
constexpr int kDelayReasonTop = 17;
constexpr int kDelayReasonTopFullScreen = 55;
constexpr int kDelayReasonShownMs = 10000;
// The presenter's private screen type of the screensaver.
constexpr int kPrivateScreenScreensaver = 2;
// Remote platforms whose older private screen request has the Windows form.
constexpr int kPlatformWindows = 1;
// Treated like Windows when showPrivacyScreensaverSettings picks the form of the private screen
// request.
constexpr int kPlatformVivirIdizavi = 51;

// Holds back both scroll bars' signals while the layout sets them.
class SignalBlock {
public:
    // Without the block, setRange and setValue would call onScrollBarValueChanged in the middle of
    // a layout, with one bar new and the other old. blockSignals returns the previous state, which
    // the destructor puts back, so blocks can nest.
    explicit SignalBlock(QAbstractScrollArea* area)
        : horizontal_(area->horizontalScrollBar()->blockSignals(true)),
          vertical_(area->verticalScrollBar()->blockSignals(true)),
          area_(area) {}
    ~SignalBlock() {
        area_->horizontalScrollBar()->blockSignals(horizontal_);
        area_->verticalScrollBar()->blockSignals(vertical_);
    }

private:
    bool horizontal_;
    bool vertical_;
    QAbstractScrollArea* area_;
};

VideoTransform toSurfaceTransform(const StreamerTransform& t) { return {t.x_scale, t.y_scale, t.trans_x, t.trans_y}; }

// A kind outside 1 to 3 still shows its text, just without an icon.
ui_kit::ToastType toastType(int kind) {
    switch (kind) {
        case 1:
            return ui_kit::ToastType::kInfo;
        case 2:
            return ui_kit::ToastType::kWarning;
        case 3:
            return ui_kit::ToastType::kCritical;
        default:
            return ui_kit::ToastType::kNoIcon;
    }
}

// Null when there is no client core; callers test the result and go on without the stored
// preferences.
client_core::config::ConfigStore* configStore() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

}  // namespace

SessionContent* createSessionContent(VideoMainWindow* window, const QString& deviceId, int sessionKind) {
    return new VideoContentWindow(window, deviceId, sessionKind);
}

VideoContentWindow::VideoContentWindow(VideoMainWindow* window, const QString& deviceId, int windowKind)
    : SessionContent(window), window_(window), deviceId_(deviceId), windowKind_(windowKind) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("VideoContentWindow"));
    // The render surface is a plain child of the viewport, placed by the
    // layout below; the area holds no widget of its own, so the scroll bars
    // only say where the crop lies and nothing in the viewport moves with
    // them (the engine draws the crop).
    scrollArea_ = new CustomScrollArea(false, this);
    scrollArea_->setObjectName(QStringLiteral("VideoCustomScrollArea"));
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    videoWidget_ = new VideoWidget(deviceId, QString(), scrollArea_->viewport());
    videoWidget_->setObjectName(QStringLiteral("video_render_target"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea_);
    connect(scrollArea_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &VideoContentWindow::onScrollBarValueChanged);
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &VideoContentWindow::onScrollBarValueChanged);
    // The viewport can change size while this widget does not, for instance when a scroll bar
    // appears, so resizeEvent alone would miss it.
    scrollArea_->viewport()->installEventFilter(this);
    if (window_) window_->installEventFilter(this);

    if (client_core::config::ConfigStore* store = configStore()) {
        // Only the value 1 turns the network status on here. Without a config store the member
        // keeps its initial value.
        networkStatusShown_ = store->userDevicePreferences().showNetworkStatus(deviceId_.toStdString()) == 1;
    }
    floatingBall_ = new SuspendedBallEx(this);
    // Queued, so the ball's own click handling has returned before the menu opens. The ball may be
    // destroyed while the menu is up, and a direct call would then return into a deleted object.
    connect(floatingBall_, &SuspendedBallEx::supendedBallClicked, this, &VideoContentWindow::onShowMenu,
            Qt::QueuedConnection);
    connect(floatingBall_, &SuspendedBallEx::sendCollapseState, this, &VideoContentWindow::onSendCollapseState);
    // The title bar is built before the content: its status icons open
    // this window's panels.
    panels_ = new SessionPanels(this, this, windowKind_, [this] { return presenter(); });
    if (window_) panels_->attachTitleBar(window_->findChild<VideoContentTitle*>());
    upgradeLoading_ = new ui_kit::UpgradeLoadingWidget(this, true);
    connect(upgradeLoading_, &ui_kit::UpgradeLoadingWidget::sendReconnectTimeOut, this,
            &VideoContentWindow::onUpgradeWaitTimeout);
    upgradeLoading_->hide();
    // The surface's usage events (the session's end, the game mouse) go out
    // with the session's reporting.
    videoWidget_->setReportCallback(client_core::video::VideoReportAdapter::createReporter());
    connect(videoWidget_, &VideoWidget::filesDropped, this, &VideoContentWindow::onFilesDropped);
    connect(videoWidget_, &VideoWidget::fileDragMoved, this, &VideoContentWindow::onFileDragMoved);
    // Both managers are optional. Without them the toolbar's shortcut texts are not refreshed when
    // the shortcuts change.
    if (keyboard::KeyboardManager* keys = keyboard::applicationKeyboardManager()) {
        if (keyboard::KeyboardShortcutRuntimeManager* shortcuts = keys->shortcutRuntimeManager()) {
            connect(shortcuts, &keyboard::KeyboardShortcutRuntimeManager::functionShortcutsChanged, this,
                    &VideoContentWindow::refreshViewModeToolbarShortcuts);
        }
    }
}

VideoContentWindow::~VideoContentWindow() {
    // Nothing that could call back into the window may outlive it, and the
    // floating windows it placed must go with it: first the timers and
    // filters, then the boxes and menus that call into it, then the
    // overlays.
    if (upgradePromptTimer_) upgradePromptTimer_->stop();
    // Taken off before the overlays are deleted, so that a move or resize of the window cannot
    // reach eventFilter while they are going away.
    if (window_) window_->removeEventFilter(this);
    closeSmartMouseMessageBox(&smartMouseBox_);
    Q_EMIT sigCloseMenu();
    closeVideoMenu();
    closeStatisticsBall();
    closeDelayReasonWindow();
    delete delayReasonWindow_.data();
    // These pointers are guarded: one whose widget is already gone reads null, and deleting null
    // does nothing.
    delete floatingBall_.data();
    delete toast_.data();
    delete commonToast_.data();
    delete opacityHint_.data();
}

// Asked of the window each time and not stored, so callers have to test the result. A non-null
// presenter also proves that window_ is set.
VideoPresenter* VideoContentWindow::presenter() const { return window_ ? window_->presenter() : nullptr; }

double VideoContentWindow::devicePixelRatio() const {
    // The ratio multiplies each logical size below; a zero would turn all pixel sizes into zero,
    // so anything not positive counts as 1.
    const double ratio = ui_kit::devicePixelRatioOf(videoWidget_, true);
    return ratio > 0 ? ratio : 1.0;
}

// This hides QWidget's function of the same name: here it is the remote picture's size in pixels,
// not the size of a window with its frame.
QSize VideoContentWindow::frameSize() const { return pixelSize_; }

// --- Fitting, zoom and crop -------------------------------------------------

void VideoContentWindow::scheduleVideoLayout() {
    // Requests made before the timer fires share one layout, so a burst of resizes and frames
    // costs a single pass.
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    const uint64_t generation = ++layoutGeneration_;
    QTimer::singleShot(0, this, [this, generation] {
        // onVideoModeChanged raises the counter when it lays out at once, which cancels a timer
        // already queued: one started with 5 finds 6 and returns without doing anything.
        if (generation != layoutGeneration_) return;
        layoutScheduled_ = false;
        if (pendingLayoutSource_) {
            const char* source = pendingLayoutSource_;
            const bool reset = pendingLayoutReset_;
            // Cleared before updateVideoLayout is called. Left set, that function would take the
            // request as still waiting and schedule it again, without end.
            pendingLayoutSource_ = nullptr;
            pendingLayoutReset_ = false;
            updateVideoLayout(reset, source);
        } else {
            updateVideoLayout(false, "scheduled");
        }
    });
}

void VideoContentWindow::updateVideoLayout(bool resetOffset, const char* source) {
    if (!source) source = "unknown";
    // While a deferred mode change waits for its timer, a direct request does no layout of its
    // own. It replaces the source and the reset flag, so the last request before the timer decides
    // both.
    if (pendingLayoutSource_) {
        pendingLayoutSource_ = source;
        pendingLayoutReset_ = resetOffset;
        scheduleVideoLayout();
        return;
    }
    // Moving the surface or switching the bars can send events at once. A layout asked for from
    // inside this one is put off to the next turn of the event loop instead of nesting.
    if (layoutInProgress_) {
        scheduleVideoLayout();
        return;
    }
    layoutInProgress_ = true;
    // Resets the flag on each of the returns below. Left set after an early return, it would turn
    // every later layout into just another scheduled one.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{layoutInProgress_};

    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag) << "video_layout result=ignored reason=dependency_unavailable source=" << source;
        return;
    }
    // Done before the visibility test, so a reset asked for while the window is hidden still holds
    // when it is next laid out.
    if (resetOffset) {
        cropOffset_ = {};
        if (currentScreenId_ >= 0) screenCropOffsets_[currentScreenId_] = {};
    }
    // A hidden or minimised window is not measured; showEvent schedules a layout when the widget
    // is shown again.
    if (!isVisible() || (window() && window()->isMinimized())) return;
    const QSize area = scrollArea_->size();
    if (area.width() <= 0 || area.height() < 1) {
        ORVO_LOG_WARN(kTag) << "video_layout result=ignored reason=invalid_viewport source=" << source;
        return;
    }
    // Mode 1 fits the whole picture. The same path serves until a resolution is known, since a
    // crop cannot be computed from an empty picture.
    if (p->videoMode() == 1 || pixelSize_.width() < 1 || pixelSize_.height() < 1) {
        fitLayout(resetOffset, source);
    } else {
        zoomLayout(resetOffset, source);
    }
}

void VideoContentWindow::fitLayout(bool resetOffset, const char* source) {
    {
        SignalBlock block(scrollArea_);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->horizontalScrollBar()->setRange(0, 0);
        scrollArea_->verticalScrollBar()->setRange(0, 0);
    }
    videoWidget_->setViewportPannable(false);  // the whole picture shows: nothing for the hand to move
    // A fitted picture has no crop, so the offset remembered for this screen goes too, and a later
    // zoom starts from the top left corner.
    cropOffset_ = {};
    saveScreenCropOffset();
    const double dpr = devicePixelRatio();
    const QSize viewport = scrollArea_->viewport()->size();
    // The viewport is measured in logical units while the crop and transform use device pixels:
    // 1280 at a ratio of 1.25 becomes 1600.
    const int w = qRound(viewport.width() * dpr);
    const int h = qRound(viewport.height() * dpr);
    // A QRect built from two points includes both corners, hence the minus one: a size of 1600 by
    // 900 runs from (0, 0) to (1599, 899).
    cropRect_ = QRect(QPoint(0, 0), QPoint(w - 1, h - 1));
    videoWidget_->setGeometry(QRect(QPoint(0, 0), viewport));
    // The whole picture, scaled into the surface and centred in it.
    QRect picture;
    const VideoTransform transform = PlainContentWindow::fitTransform(QSize(w, h), pixelSize_, &picture);
    videoWidget_->setContentRect(picture);
    // Without a known picture size there is nothing to scale, so the surface keeps the transform
    // it has.
    if (!pixelSize_.isEmpty()) videoWidget_->setVideoTransform(transform, false);
    // The presenter is told the size of the viewport in device pixels, not the size of the scaled
    // picture inside it.
    reportCrop(w, h);
    if (VideoPresenter* p = presenter(); p && currentScreenId_ >= 0 && !picture.isEmpty()) {
        p->setRenderRect(currentScreenId_, picture.x(), picture.y(), picture.width(), picture.height());
    }
    ORVO_LOG_INFO(kTag) << "video_layout result=applied source=" << source
                        << " horizontal_scroll=0 vertical_scroll=0 crop_left=0 crop_top=0 crop_width=" << w
                        << " crop_height=" << h << " zoom_scale=1 reset_offset=" << (resetOffset ? 1 : 0);
}

// Lays out a crop of the picture at a fixed scale. computeScrollLayout decides on the bars, the
// offset and the view from the numbers gathered here; the rest carries its answer to the bars, the
// surface and the presenter.
void VideoContentWindow::zoomLayout(bool resetOffset, const char* source) {
    // A scale left over from an earlier custom zoom does not count while customZoom_ is off: the
    // picture is then laid out at 1.
    const double zoom = customZoom_ ? zoomScale_ : 1.0;
    const QSize frame = frameSize();
    ScrollLayoutInput in;
    // The area is given in logical units and the content in device pixels; the ratio passed along
    // relates the two. A frame of 1920 by 1080 at zoom 1.5 gives a content of 2880 by 1620.
    in.area_width = scrollArea_->width();
    in.area_height = scrollArea_->height();
    in.content_width = qRound(frame.width() * zoom);
    in.content_height = qRound(frame.height() * zoom);
    in.vertical_bar_extent = in.horizontal_bar_extent = CustomScrollArea::scrollBarExtent();
    in.requested_left = cropOffset_.x();
    in.requested_top = cropOffset_.y();
    in.device_pixel_ratio = devicePixelRatio();
    const ScrollLayout layout = computeScrollLayout(in);
    // Nothing has been changed up to here, so refusing an empty view leaves the previous layout
    // standing.
    if (layout.view_device_width <= 0 || layout.view_device_height <= 0) {
        ORVO_LOG_WARN(kTag) << "video_layout result=ignored reason=invalid_crop source=" << source;
        return;
    }
    {
        SignalBlock block(scrollArea_);
        scrollArea_->setHorizontalScrollBarPolicy(layout.horizontal_scroll ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(layout.vertical_scroll ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
        QScrollBar* horizontal = scrollArea_->horizontalScrollBar();
        // The range has to come before the value, because a scroll bar clamps its value to the
        // range. After a fitted layout the range is 0 to 0, and an offset of 300 set first would
        // end as 0.
        horizontal->setRange(0, layout.maximum_left);
        horizontal->setPageStep(layout.view_device_width);
        horizontal->setValue(layout.crop_left);
        QScrollBar* vertical = scrollArea_->verticalScrollBar();
        vertical->setRange(0, layout.maximum_top);
        vertical->setPageStep(layout.view_device_height);
        vertical->setValue(layout.crop_top);
    }
    // The hand can move the picture only when at least one direction has something beyond the
    // edge.
    videoWidget_->setViewportPannable(layout.maximum_left > 0 || layout.maximum_top > 0);
    // The offset the layout settled on is kept, which need not be the one asked for, so the
    // member, the bars and the drawn crop agree.
    cropOffset_ = QPoint(layout.crop_left, layout.crop_top);
    saveScreenCropOffset();
    // Offset and size are both in device pixels here, while the geometry set next is in logical
    // units.
    cropRect_ = QRect(cropOffset_, QSize(layout.view_device_width, layout.view_device_height));
    videoWidget_->setGeometry(layout.view_x, layout.view_y, layout.view_width, layout.view_height);
    // Reads cropRect_, so it has to follow the assignment above; called earlier, it would draw the
    // previous crop.
    applyScrollTransform();
    reportCrop(layout.view_device_width, layout.view_device_height);
    ORVO_LOG_INFO(kTag) << "video_layout result=applied source=" << source
                        << " horizontal_scroll=" << (layout.horizontal_scroll ? 1 : 0)
                        << " vertical_scroll=" << (layout.vertical_scroll ? 1 : 0) << " crop_left=" << layout.crop_left
                        << " crop_top=" << layout.crop_top << " crop_width=" << layout.view_device_width
                        << " crop_height=" << layout.view_device_height << " zoom_scale=" << zoom
                        << " reset_offset=" << (resetOffset ? 1 : 0) << " maximum_left=" << layout.maximum_left
                        << " maximum_top=" << layout.maximum_top;
}

// Serves both zoomLayout and the scroll bars. A scroll changes just the transform and the
// picture's rectangle, so it needs no new layout.
void VideoContentWindow::applyScrollTransform() {
    const QSize frame = frameSize();
    if (frame.isEmpty() || cropRect_.isEmpty()) return;
    const float zoom = static_cast<float>(customZoom_ ? zoomScale_ : 1.0);
    const StreamerTransform t =
        computeStreamerTransform(frame.width(), frame.height(), cropRect_.width(), cropRect_.height(), cropRect_.left(),
                                 cropRect_.top(), zoom, zoom);
    videoWidget_->setVideoTransform(toSurfaceTransform(t), false);
    // The rectangle covers the whole scaled frame and not just the visible part. Its position
    // comes from the transform, so it moves as the crop moves.
    const QRect picture(qRound(t.trans_x), qRound(t.trans_y), qRound(frame.width() * zoom),
                        qRound(frame.height() * zoom));
    videoWidget_->setContentRect(picture);
    if (VideoPresenter* p = presenter(); p && currentScreenId_ >= 0) {
        p->setRenderRect(currentScreenId_, picture.x(), picture.y(), picture.width(), picture.height());
    }
}

void VideoContentWindow::reportCrop(int width, int height) {
    if (currentScreenId_ < 0 || width <= 0 || height <= 0) return;
    // Nothing is sent while screen and size both match the last report, so scrolling and repeated
    // layouts stay quiet. Switching from screen 0 to 1 and back does report each time, as only the
    // last pair is remembered.
    if (currentScreenId_ == reportedScreenId_ && QSize(width, height) == reportedCropSize_) return;
    if (VideoPresenter* p = presenter()) p->setViewSize(currentScreenId_, width, height);
    reportedScreenId_ = currentScreenId_;
    reportedCropSize_ = QSize(width, height);
}

void VideoContentWindow::saveScreenCropOffset() {
    // A negative id means that no screen is shown yet, and such an offset would belong to nothing.
    if (currentScreenId_ >= 0) screenCropOffsets_[currentScreenId_] = cropOffset_;
}

void VideoContentWindow::showScreen(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight) {
    // The caller has one size, which serves both as the picture's size and as the peer size for
    // the remote cursor.
    setVideoResolution(screenId, pixelWidth, pixelHeight, pixelWidth, pixelHeight);
}

void VideoContentWindow::setVideoResolution(int screenId, int width, int height, int peerWidth, int peerHeight) {
    // A resolution of a screen without its tab (gone, or not yet added) is
    // not the picture shown here.
    if (!isScreenShown(screenId, false)) return;
    if (width < 1 || height < 1) {
        ORVO_LOG_WARN(kTag) << "video_resolution result=ignored reason=invalid_size width=" << width
                            << " height=" << height;
        return;
    }
    VideoPresenter* p = presenter();
    if (!window_ || !p) return;
    // The window follows the first screen it shows and a resolution change
    // of the screen shown. A tab click (the same resolution again, or
    // another screen) must not resize the window under the pointer: the
    // tabs and buttons would move away from it, and the user's own window
    // size would be lost.
    const bool refit = currentScreenId_ < 0 || (screenId == currentScreenId_ && pixelSize_ != QSize(width, height));
    if (screenId == currentScreenId_) {
        pixelSize_ = QSize(width, height);
    } else {
        // The screen being left keeps its offset under its own id, so this has to happen before
        // currentScreenId_ changes below.
        if (currentScreenId_ >= 0) screenCropOffsets_[currentScreenId_] = cropOffset_;
        const int previous = currentScreenId_;
        // A screen not shown before has no entry, and value() then gives (0, 0), the top left
        // corner.
        cropOffset_ = screenCropOffsets_.value(screenId);
        cropRect_.moveTopLeft(cropOffset_);
        ORVO_LOG_INFO(kTag) << "video_crop result=screen_offset_restored screen_id=" << screenId
                            << " crop_left=" << cropOffset_.x() << " crop_top=" << cropOffset_.y()
                            << " previous_screen_id=" << previous;
        currentScreenId_ = screenId;
        pixelSize_ = QSize(width, height);
    }
    // refit was decided before currentScreenId_ and pixelSize_ were overwritten. Worked out here,
    // the test would find both already updated and see no change.
    if (refit) fitWindowToAspect(width, height);
    // The remote cursor is scaled by how large this picture is drawn.
    if (videoWidget_) videoWidget_->setVideoResolution(peerWidth, peerHeight);
    // No reset, so the offset just restored for the screen is the one the layout starts from.
    updateVideoLayout(false, "resolution");
    const QSize viewport = scrollArea_->viewport()->size();
    ORVO_LOG_INFO(kTag) << "video_layout stage=resolution_applied screen_id=" << screenId << " mode=" << p->videoMode()
                        << " pixel_width=" << width << " pixel_height=" << height << " peer_width=" << peerWidth
                        << " peer_height=" << peerHeight << " window_width=" << window_->width()
                        << " window_height=" << window_->height() << " viewport_width=" << viewport.width()
                        << " viewport_height=" << viewport.height() << " content_width=" << this->width()
                        << " content_height=" << this->height() << " resizable=" << window_->isResizable();
}

// A window of the remote aspect ratio shows the adaptive picture without
// bars. The window's size bounds (mini mode) still hold: Qt clamps the
// resize to them.
void VideoContentWindow::fitWindowToAspect(int width, int height) {
    VideoPresenter* p = presenter();
    // A presenter implies a window, since presenter() returns null without one; window_ therefore
    // needs no test of its own below.
    if (!p) return;
    AspectFitInput in;
    in.video_mode = p->videoMode();
    in.shown = isVisible();
    in.full_screen = isFullScreen();
    in.maximised = window_->isMaximized();
    in.minimised = window_->isMinimized();
    in.content_width = this->width();
    in.content_height = this->height();
    // The picture's area excludes the title, but the resize at the end acts on the whole window,
    // so the calculation needs the title's height as well.
    in.title_height = window_->visibleTitleHeight();
    in.remote_width = width;
    in.remote_height = height;
    const std::optional<WindowSize> size = aspectFitWindowSize(in);
    // No value means that the window is to keep its size; the states passed in above are what that
    // decision is made from.
    if (!size) return;
    ORVO_LOG_INFO(kTag) << "video_resolution stage=window_fitted_to_aspect content_width=" << in.content_width
                        << " content_height=" << in.content_height << " title_height=" << in.title_height
                        << " window_width=" << size->width << " window_height=" << size->height;
    window_->resize(size->width, size->height);
}

void VideoContentWindow::onFrameShown() {
    videoWidget_->onVideoFrameReady();
    // Scheduled and not run directly, so several frames arriving together lead to one layout.
    scheduleVideoLayout();
    firstFrameShown_ = true;
    // Both flags are needed: a late frame that arrives before the peer has reconnected must not
    // take the upgrade cover away.
    if (upgradeInProgress_ && upgradeReconnected_) {
        upgradeInProgress_ = false;
        hideUpgradeLoading();
    }
}

// Takes the mode and zoom from the presenter and lays the picture out, at once or on the next turn
// of the event loop. Either way a custom zoom keeps the crop's place, and any other mode starts
// from the top left.
void VideoContentWindow::onVideoModeChanged(bool applyNow) {
    VideoPresenter* p = presenter();
    if (!p) return;
    const int mode = p->videoMode();
    customZoom_ = p->hasCustomViewZoom();
    if (mode == 0 && !customZoom_) {
        zoomScale_ = 1.0;
    } else if (customZoom_) {
        // The presenter's scale passes through the same clamp as setViewingZoom, so both routes
        // keep to one range.
        zoomScale_ = clampViewingZoom(p->viewZoom());
    }
    const bool reset = !customZoom_;
    if (applyNow) {
        // Cancels the queued timer and the waiting request first. With pendingLayoutSource_ still
        // set, updateVideoLayout would only postpone the work that is wanted now.
        ++layoutGeneration_;
        layoutScheduled_ = false;
        pendingLayoutSource_ = nullptr;
        pendingLayoutReset_ = false;
        ORVO_LOG_INFO(kTag) << "video_mode_layout result=applying_sync source=mode_changed reset_offset="
                            << (reset ? 1 : 0);
        const bool viewingActualSize = viewingStateReceived_ && !viewingState_.customZoom && !viewingState_.adaptive;
        // Mode 0 without a custom zoom goes to viewActualSize, which clears the remembered offsets
        // of all screens. When the viewing state already says actual size, a plain layout is
        // enough, and the other screens keep their offsets.
        if (mode != 0 || customZoom_ || viewingActualSize) {
            updateVideoLayout(reset, "mode_changed");
        } else {
            viewActualSize();
        }
        modeLayoutApplied_ = true;
        return;
    }
    // From here until the timer runs, updateVideoLayout does no layout and only rewrites these two
    // fields.
    pendingLayoutSource_ = "mode_changed";
    pendingLayoutReset_ = reset;
    scheduleVideoLayout();
}

void VideoContentWindow::setViewingZoom(double requested) {
    const double zoom = clampViewingZoom(requested);
    const QSize frame = frameSize();
    // Without a frame size there is no point to hold still, so the new scale is just stored and a
    // layout is scheduled.
    if (frame.isEmpty()) {
        zoomScale_ = zoom;
        scheduleVideoLayout();
        return;
    }
    customZoom_ = true;
    // The anchor calculation needs the visible crop. zoomScale_ has not changed yet, so this first
    // layout yields the crop at the old scale.
    if (cropRect_.isEmpty()) updateVideoLayout(false, "zoom_prepare");
    if (!cropRect_.isEmpty()) {
        const double dpr = devicePixelRatio();
        // The anchor is stored in logical units and the crop in device pixels, hence the ratio.
        // Without an anchor the middle is held: (800, 450) for a crop of 1600 by 900.
        const QPoint anchor = zoomAnchorValid_ ? QPoint(qRound(zoomAnchor_.x() * dpr), qRound(zoomAnchor_.y() * dpr))
                                               : QPoint(cropRect_.width() / 2, cropRect_.height() / 2);
        const CropOffset next =
            computeZoomOffset(frame.width(), frame.height(), cropRect_.width(), cropRect_.height(), cropOffset_.x(),
                              cropOffset_.y(), customZoom_ ? zoomScale_ : 1.0, zoom, anchor.x(), anchor.y());
        cropOffset_ = QPoint(next.left, next.top);
    }
    // Assigned only now, because the calculation above needs the old scale beside the new one.
    zoomScale_ = zoom;
    updateVideoLayout(false, "viewing_zoom");
    // An anchor counts for one zoom. The next zoom without a new setZoomAnchor call holds the
    // middle of the view.
    zoomAnchorValid_ = false;
    ORVO_LOG_INFO(kTag) << "view_mode_zoom result=changed percent=" << qRound(100 * zoom);
}

void VideoContentWindow::viewActualSize() {
    // Forgets the offsets of all screens, not just the current one, so each starts at its top left
    // corner when it is next shown.
    screenCropOffsets_.clear();
    cropRect_.moveTopLeft({0, 0});
    cropOffset_ = {};
    // Set before the layout, which reads customZoom_ to choose the scale.
    customZoom_ = false;
    zoomScale_ = 1.0;
    updateVideoLayout(true, "viewing_actual_size");
    ORVO_LOG_INFO(kTag) << "video_crop result=reset reason=actual_size screen_id=" << currentScreenId_;
}

void VideoContentWindow::onScrollBarValueChanged() {
    VideoPresenter* p = presenter();
    // Outside mode 0 the bars do not describe the crop, and without a crop there is nothing to
    // move, so both cases are ignored.
    if (!p || p->videoMode() != 0 || cropRect_.isEmpty()) return;
    cropOffset_ = QPoint(scrollArea_->horizontalScrollBar()->value(), scrollArea_->verticalScrollBar()->value());
    saveScreenCropOffset();
    cropRect_.moveTopLeft(cropOffset_);
    applyScrollTransform();
}

// The picture follows the hand, so a drag to the right lowers the offset: a delta of 10 at a ratio
// of 1.5 takes a bar from 300 to 285. The bars clamp at their ends, and their change signals lead
// to onScrollBarValueChanged, which does the drawing.
void VideoContentWindow::scrollBy(QPoint delta) {
    const double dpr = devicePixelRatio();
    QScrollBar* horizontal = scrollArea_->horizontalScrollBar();
    QScrollBar* vertical = scrollArea_->verticalScrollBar();
    horizontal->setValue(horizontal->value() - qRound(delta.x() * dpr));
    vertical->setValue(vertical->value() - qRound(delta.y() * dpr));
}

void VideoContentWindow::setZoomAnchor(QPoint viewportLogical) {
    // In logical units of the viewport; setViewingZoom converts it and uses it once.
    zoomAnchor_ = viewportLogical;
    zoomAnchorValid_ = true;
}

void VideoContentWindow::resizeEvent(QResizeEvent* event) {
    SessionContent::resizeEvent(event);
    scheduleVideoLayout();
    placeControllableErrorWidget();
    layoutFloatingWidgets();
    placeCommonToast();
}

void VideoContentWindow::showEvent(QShowEvent* event) {
    SessionContent::showEvent(event);
    // The overlays are positioned in global coordinates as windows of their own, so their
    // visibility is brought in line here and in hideEvent.
    syncOverlayVisibility();
    scheduleVideoLayout();
}

void VideoContentWindow::hideEvent(QHideEvent* event) {
    SessionContent::hideEvent(event);
    if (viewingToolbar_) {
        viewingToolbar_->setFocused(false);
        ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=focus_cleared source=hide focused=0";
    }
    syncOverlayVisibility();
}

// Watches the viewport and the session window. Events are looked at and then passed to the base
// class; none is swallowed here.
bool VideoContentWindow::eventFilter(QObject* watched, QEvent* event) {
    // Covers a viewport resized by its scroll bars while this widget keeps its size.
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) scheduleVideoLayout();
    if (watched == window_ && event->type() == QEvent::Resize) resizeUpgradeLoading(window_->width(), window_->height());
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        layoutFloatingWidgets();
    }
    if (watched == window_ && viewingToolbar_ &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        // The toolbar is a window of its own: it stays while the active
        // window is the session window or one of its own (the toolbar too).
        bool focused = false;
        // activeWindow is null while another application is in front; the loop then does not run
        // and the toolbar counts as unfocused.
        for (QWidget* at = QApplication::activeWindow(); at && !focused; at = at->parentWidget()) {
            focused = at == window_;
        }
        viewingToolbar_->setFocused(focused);
    }
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        syncOverlayVisibility();
        // A toast held back while the window was minimised gets its turn once the window is back.
        if (!window_->isMinimized()) resumePendingCommonToast();
    }
    return SessionContent::eventFilter(watched, event);
}

// --- Overlays -----------------------------------------------------------------

void VideoContentWindow::layoutFloatingWidgets() {
    // The ball is moved in global coordinates, so the content's corner on the desktop is added to
    // each position.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    if (viewingToolbar_) viewingToolbar_->updatePosition();
    if (statisticsBall_) {
        // In a content of 1000 by 600, a ball of 200 by 100 goes to (788, 420). A content too
        // small for the margins gives 0, which keeps the ball from crossing the left or top edge.
        statisticsBall_->move(origin + QPoint(std::max(0, width() - statisticsBall_->width() - kBallRightMargin),
                                              std::max(0, height() - statisticsBall_->height() - kBallBottomMargin)));
    }
    // moveDelayReasonWindow also shows the notice, so calling it for a hidden one would bring it
    // back.
    if (delayReasonWindow_ && delayReasonWindow_->isVisible()) moveDelayReasonWindow();
    placeUpgradeLoading();
    placeCommonToast();
}

void VideoContentWindow::moveDelayReasonWindow() {
    if (!delayReasonWindow_) return;
    const int x = std::max(0, width() - delayReasonWindow_->width() - kDelayReasonRightMargin);
    const int y = isFullScreen() ? kDelayReasonTopFullScreen : kDelayReasonTop;
    delayReasonWindow_->move(mapToGlobal(QPoint(x, y)));
    // showDelayReason relies on this call to make a new notice visible, once it has been placed.
    delayReasonWindow_->show();
}

void VideoContentWindow::syncOverlayVisibility() {
    QWidget* top = window();
    // Qt counts a minimised window as visible, so that state is tested separately.
    const bool visible = isVisible() && (!top || top == this || (top->isVisible() && !top->isMinimized()));
    // Compared first, so setVisible runs only on a real change. The ball needs both the window on
    // view and the user's setting.
    if (statisticsBall_ && statisticsBall_->isVisible() != (visible && networkStatusShown_)) {
        statisticsBall_->setVisible(visible && networkStatusShown_);
    }
    if (delayReasonWindow_ && delayReasonWindow_->isVisible() != visible) delayReasonWindow_->setVisible(visible);
}

void VideoContentWindow::setNetworkStatusShown(bool shown) {
    networkStatusShown_ = shown;
    if (shown) {
        if (isMiniMode()) {
            // The ball does not show in mini mode, so the wish is only noted for when the window
            // leaves it.
            statisticsBallBeforeMini_ = true;
            return;
        }
        // Without a ball nothing is created here: the next statistics with an entry for the shown
        // screen build it, provided the peer can be controlled.
        if (statisticsBall_) statisticsBall_->updateStatistics(ballData_);
        syncOverlayVisibility();
        return;
    }
    if (isMiniMode()) {
        statisticsBallBeforeMini_ = false;
    } else {
        closeStatisticsBall();
    }
}

void VideoContentWindow::closeStatisticsBall() {
    if (!statisticsBall_) return;
    statisticsBall_->close();
    // The guarded pointer turns null with the deletion, which is how createStatisticsBallWidget
    // knows that it may build a new ball.
    delete statisticsBall_.data();
}

void VideoContentWindow::onStatistics(const ConnectionStatistics& statistics) {
    // Mini mode drops the whole report: the panels and the delay notice get nothing from it
    // either.
    if (isMiniMode()) {
        closeStatisticsBall();
        return;
    }
    // The session window's tab names the screen; without tabs, the one shown.
    const int tab = window_ ? window_->currentScreenId() : -1;
    const int screen = tab >= 0 ? tab : currentScreenId_;
    const auto entry = std::find_if(statistics.media_streams.begin(), statistics.media_streams.end(),
                                    [screen](const MediaStreamStatistics& s) { return s.screen_index == screen; });
    // A report without a stream for the shown screen changes nothing, so the ball keeps its last
    // values.
    if (entry == statistics.media_streams.end()) return;
    panels_->onStatistics(statistics, screen);
    if (networkStatusShown_ && controllable_) {
        // The data is rebuilt from the report, while the connection time arrives through
        // onConnectSeconds. The old value is passed in so that each report does not lose it.
        ballData_ = statisticsBallDataFrom(statistics, screen, ballData_.connectedSeconds);
        ballData_.pictureQuality = currentQualityText().toStdString();
        // Creates the ball if there is none, so the pointer is not null in the lines below.
        createStatisticsBallWidget();
        statisticsBall_->setAlertState(entry->abnormal_code != 0 ? 1 : 0);
        statisticsBall_->updateStatistics(ballData_);
    }
    // Called with code 0 as well; checkDelayReason then reports that no reason is present.
    checkDelayReason(static_cast<int>(entry->abnormal_code));
}

// The metrics themselves are not read; their arrival is just the moment to refresh the privacy
// state.
void VideoContentWindow::onSystemMetricsChanged(const SystemMetricsData&) { panels_->refreshPrivacyState(); }
void VideoContentWindow::refreshPrivacyState() { panels_->refreshPrivacyState(); }

void VideoContentWindow::onConnectSeconds(int64_t seconds) {
    // Without the clamp the cast would wrap: -1 would become 4294967295 seconds instead of 0.
    ballData_.connectedSeconds = static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
    if (statisticsBall_) statisticsBall_->updateStatistics(ballData_);
    panels_->onConnectSeconds(seconds);
}

void VideoContentWindow::hideFloatingBall(bool hide) {
    if (!isFullScreen()) return;
    if (hide) {
        // Where it was is kept for the next time it shows.
        if (floatingBall_ && floatingBall_->isVisible()) saveFloatingBallStateAndHide();
    } else {
        applyFloatingBallVisibility();
    }
    // Runs once the ball's change is done, and gives the keyboard back to the picture. With this
    // window as the timer's context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (videoWidget_) videoWidget_->activateWindow();
    });
}

void VideoContentWindow::createStatisticsBallWidget() {
    if (statisticsBall_) return;
    ORVO_LOG_INFO(kTag) << "createStatisticsBallWidget";
    statisticsBall_ = new StatisticsBallWidget(this);
    // The data goes in before the placement, which uses the ball's width and height, and the
    // placement comes before show(), so the ball does not appear in the wrong place first.
    statisticsBall_->updateStatistics(ballData_);
    layoutFloatingWidgets();
    statisticsBall_->show();
    statisticsBall_->raise();
}

void VideoContentWindow::updateStatisticsBall(const StatisticsBallData& data) {
    // Kept even when no ball may show, so a ball built later starts with the latest data.
    ballData_ = data;
    if (!networkStatusShown_ || !controllable_ || isMiniMode()) return;
    createStatisticsBallWidget();
    statisticsBall_->updateStatistics(data);
}

// Gathers the facts and leaves the decision to decideDelayReasonWindow, so the rule itself does
// not depend on widgets.
void VideoContentWindow::checkDelayReason(int code) {
    const QWidget* top = window();
    const bool sessionWindow = window_ != nullptr;
    video_decisions::DelayReasonRequest request;
    request.reasonPresent = code != 0;
    request.miniMode = isMiniMode();
    request.controllable = controllable_;
    request.nowMs = QDateTime::currentMSecsSinceEpoch();
    request.lastVirtualDisplayRequestMs = lastCreateVirtualDisplayTime_;
    request.userDeclined = delayReasonDeclined_;
    request.windowShown = delayReasonWindow_ && delayReasonWindow_->isVisible();
    request.mainWindowFound = sessionWindow;
    request.menuOpen = menuVisible_;
    request.mainWindowVisible = sessionWindow && top->isVisible();
    request.mainWindowActive = sessionWindow && top->isActiveWindow();
    request.mainWindowMinimised = sessionWindow && top->isMinimized();
    // The last virtual display request is compared in milliseconds and the last closing in
    // seconds, so both forms of the same moment are passed: 12345 ms gives 12 s.
    request.nowSeconds = request.nowMs / 1000;
    request.lastClosedSeconds = delayReasonClosedAt_;
    const auto [show, reason] = VideoPresenter::decideDelayReasonWindow(request);
    if (show) {
        showDelayReason(code);
        return;
    }
    // Just these two refusals are logged. The check runs with the statistics, so logging each
    // ordinary refusal would flood the log, and the second one is rate-limited for the same
    // reason.
    if (reason == 3) {
        ORVO_LOG_INFO(kTag) << "do not show delay reason. last_create_virtual_display_time_:"
                            << lastCreateVirtualDisplayTime_ << " current_time:" << request.nowMs;
    } else if (reason == 7) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=main_window_unavailable";
    }
}

void VideoContentWindow::showDelayReason(int reason) {
    // A notice already up is reused: a new reason changes its text and place, but does not restart
    // the timer that closes it.
    if (!delayReasonWindow_) {
        delayReasonWindow_ = new DelayReasonWindow(this);
        delayReasonWindow_->setFixedSize(348, 188);
        connect(delayReasonWindow_, &DelayReasonWindow::sendNoShowDelayReason, this, [this](bool declined) {
            // Goes into userDeclined at the next check, so the user's answer counts for later
            // decisions as well.
            delayReasonDeclined_ = declined;
            closeDelayReasonWindow();
        });
        // The notice goes by itself after a while; the timer belongs to
        // the window it was made for.
        QTimer::singleShot(kDelayReasonShownMs, delayReasonWindow_.data(),
                           [this] { onCloseDelayReasonWindowTimeout(); });
    }
    delayReasonWindow_->setDelayReason(reason);
    moveDelayReasonWindow();
}

void VideoContentWindow::onCloseDelayReasonWindowTimeout() { closeDelayReasonWindow(); }

void VideoContentWindow::closeDelayReasonWindow() {
    if (!delayReasonWindow_) return;
    delayReasonWindow_->close();
    // deleteLater and not delete, because the notice's own signal can lead here and the object is
    // then still running its code. The pointer is cleared at once, so the next reason builds a new
    // notice.
    delayReasonWindow_->deleteLater();
    delayReasonWindow_ = nullptr;
    // The closing time feeds lastClosedSeconds in checkDelayReason.
    delayReasonClosedAt_ = QDateTime::currentSecsSinceEpoch();
}

void VideoContentWindow::onSendCollapseState() { saveFloatingBallState(); }

// --- Private screen -----------------------------------------------------------

void VideoContentWindow::onPrivateScreenUpdated(int, int errorCode, int currentType, int requestedType,
                                                quint64 requestId) {
    if (errorCode != 0) {
        ORVO_LOG_ERROR(kTag) << "private_screen_update result=failed code=" << errorCode
                             << " requested_type=" << requestedType;
    } else {
        ORVO_LOG_INFO(kTag) << "private_screen_update result=success current_type=" << currentType
                            << " requested_type=" << requestedType;
    }
    VideoPresenter* p = presenter();
    // Without a presenter the peer counts as having the enhanced private screen; this affects just
    // the choice of the toast.
    const bool enhanced = !p || p->supportsEnhancedPrivateScreen();
    if (errorCode != 0 && privacyDialogPending_) {
        ORVO_LOG_WARN(kTag) << "private screen rsp failed. drop pending privacy screensaver dialog request. error_code:"
                            << errorCode << " req_type:" << requestedType;
    }
    // A failed request also drops the waiting dialog, so a later success that has nothing to do
    // with it does not open the box.
    if (errorCode != 0) clearPendingPrivacyScreensaverRequest();
    // An empty result means that this outcome is not worth a message.
    if (const auto toast = privateScreenResultToast(errorCode, currentType, requestedType, requestId, enhanced)) {
        showToast(toast->kind, toast->text, 3);
    }
    // The box waits for the screensaver: another success (the peer's own
    // state report, the answer to an earlier display-off request) is not it.
    if (errorCode == 0 && currentType == kPrivateScreenScreensaver && privacyDialogPending_) {
        ORVO_LOG_INFO(kTag) << "private screen rsp success. open privacy screensaver dialog now. persist_configured:"
                            << (privacyDialogPersistConfigured_ ? 1 : 0);
        // The flag is passed on before the clearing call below sets it to false.
        openPrivacyScreensaverDialog(privacyDialogPersistConfigured_);
        clearPendingPrivacyScreensaverRequest();
    }
}

void VideoContentWindow::preparePrivacyScreensaverGuide() { preparePrivacyScreensaverGuideOnce(); }

// Returns true when a guide was prepared and false when this device already has its mark. Without
// a config store the device counts as not configured.
bool VideoContentWindow::preparePrivacyScreensaverGuideOnce() {
    client_core::config::ConfigStore* store = configStore();
    const bool configured =
        store && store->userDevicePreferences().privacyScreensaverConfigured(deviceId_.toStdString());
    if (configured) return false;
    ORVO_LOG_INFO(kTag) << "privacy_screensaver_guide result=prepared trigger=manual_private_screen";
    requestPrivacyScreensaverDialogAfterPrivateScreen(true);
    return true;
}

// With the screensaver already on, the dialog opens at once. Otherwise the request is remembered,
// and onPrivateScreenUpdated opens the dialog when the screensaver is reported.
void VideoContentWindow::requestPrivacyScreensaverDialogAfterPrivateScreen(bool persist) {
    if (!window_) {
        ORVO_LOG_WARN(kTag)
            << "request privacy screensaver dialog after private screen ready failed: main window is null";
        clearPendingPrivacyScreensaverRequest();
        return;
    }
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag)
            << "request privacy screensaver dialog after private screen ready failed: video presenter is null";
        clearPendingPrivacyScreensaverRequest();
        return;
    }
    const int current = p->privateScreenType();
    ORVO_LOG_INFO(kTag) << "request privacy screensaver dialog after private screen ready. current_type:" << current
                        << " persist_configured:" << (persist ? 1 : 0);
    if (current != 2) {
        // Both flags are set together, and clearPendingPrivacyScreensaverRequest resets them
        // together; the persist flag has a meaning only beside a pending request.
        privacyDialogPending_ = true;
        privacyDialogPersistConfigured_ = persist;
        ORVO_LOG_INFO(kTag) << "privacy screensaver dialog request pending until private screen success callback";
        return;
    }
    ORVO_LOG_INFO(kTag) << "private screen already enabled. open privacy screensaver dialog immediately";
    openPrivacyScreensaverDialog(persist);
    clearPendingPrivacyScreensaverRequest();
}

void VideoContentWindow::openPrivacyScreensaverDialog(bool persist) {
    ORVO_LOG_INFO(kTag) << "privacy_screensaver_dialog opened persist_configured=" << (persist ? 1 : 0);
    ++privacyDialogsOpened_;
    // The mark is stored as part of opening the dialog, without waiting for the user to choose
    // something in it.
    if (persist) {
        if (client_core::config::ConfigStore* store = configStore()) {
            store->userDevicePreferences().setPrivacyScreensaverConfigured(deviceId_.toStdString(), true);
        }
    }
    if (window_) showPrivacyScreensaverSettings();
}

void VideoContentWindow::clearPendingPrivacyScreensaverRequest() {
    if (privacyDialogPending_ || privacyDialogPersistConfigured_) {
        ORVO_LOG_INFO(kTag) << "clear pending privacy screensaver dialog request. pending_open:"
                            << (privacyDialogPending_ ? 1 : 0)
                            << " pending_persist_configured:" << (privacyDialogPersistConfigured_ ? 1 : 0);
    }
    privacyDialogPending_ = false;
    privacyDialogPersistConfigured_ = false;
}

// --- Menus ----------------------------------------------------------------

void VideoContentWindow::showMenu(QPoint globalPoint) {
    const QPoint anchor = globalPoint + QPoint(0, 4);
    // One point serves as both anchors, since the title's button has no left and right side as the
    // ball has. A false result means that this window is gone, so no member may be used after it.
    if (runSessionMenu(anchor, anchor)) releaseTitleMenuButton();
}

// Returns false only when this window was destroyed while the menu was open; the caller must then
// touch none of its members. Cases in which no menu opens return true.
bool VideoContentWindow::runSessionMenu(QPoint leftAnchor, QPoint rightAnchor) {
    if (isMiniMode()) return true;
    VideoPresenter* p = presenter();
    if (!window_ || !p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return true;
    }
    if (isChildWindow()) {
        ORVO_LOG_INFO(kTag)
            << "VideoContentWindow::showMenu: child window control center should not expose quit control";
    }
    QPointer<VideoContentWindow> self(this);
    // checkDelayReason reads this flag as menuOpen, so the decision about the notice knows that a
    // menu is up.
    menuVisible_ = true;
    showVideoMenu(window_->currentScreenId(), p, deviceId_, leftAnchor, rightAnchor, this, windowKind_);
    // Tested before the flag is reset, because writing to a member of a destroyed window would
    // corrupt memory.
    if (!self) return false;
    menuVisible_ = false;
    return true;
}

void VideoContentWindow::releaseTitleMenuButton() {
    // The title's menu button stays checked while its menu is open; left
    // checked, its next click would only uncheck it and open nothing.
    if (auto* title = window_ ? window_->findChild<VideoContentTitle*>() : nullptr) title->onMenuClosed();
}

void VideoContentWindow::onShowMenu() {
    if (!floatingBall_ || isMiniMode()) return;
    // Beside the ball, left of it unless the menu fits on its right.
    const QPoint ball = floatingBall_->pos();
    const int width = floatingBall_->width();
    floatingBall_->markMenuOpen();
    // A local copy on the stack can still be read if this window, and its members with it, are
    // destroyed while the menu is open.
    QPointer<SuspendedBallEx> guard = floatingBall_;
    // For a ball at x 100 with a width of 40 the anchors lie at 92 and 148, eight pixels clear of
    // it on either side.
    runSessionMenu(ball + QPoint(-8, 4), ball + QPoint(width + 8, 4));
    if (guard) guard->markMenuClosed();
}

// A screen's menu acts on the remote side, so it waits while that side
// cannot be controlled (the cover is up).
void VideoContentWindow::showScreenRightMenu(int screenId, QPoint globalPoint) {
    if (!controllable_) return;
    VideoPresenter* p = presenter();
    if (!p) return;
    // An open session menu is closed first and the title button released, so the two menus do not
    // stand side by side.
    Q_EMIT sigCloseMenu();
    releaseTitleMenuButton();
    showScreenMenu(screenId, p, deviceId_, globalPoint, this);
}

// --- What the menu asks ---------------------------------------------------

bool VideoContentWindow::hasSessionWindow() const { return window_ != nullptr; }
bool VideoContentWindow::isChildWindow() const { return window_ && window_->isChildWindow(); }
// Hides QWidget's function of the same name: it answers for the session window, whose own
// full-screen state and Qt's count alike.
bool VideoContentWindow::isFullScreen() const {
    return window_ && (window_->isSessionFullScreen() || window_->isFullScreen());
}
bool VideoContentWindow::isMiniMode() const { return miniMode_ || (window_ && window_->isMiniMode()); }
int VideoContentWindow::devicePlatform() const {
    // The peer's own report first; the window's copy is set only once the
    // session has started.
    if (VideoPresenter* p = presenter()) {
        // 0 stands for a platform not reported yet and leads on to the window's copy, which is
        // itself 0 without a window.
        if (const int platform = p->peerPlatform()) return platform;
    }
    return window_ ? window_->devicePlatform() : 0;
}
QString VideoContentWindow::peerVersion() const { return window_ ? window_->peerVersion() : QString(); }
int VideoContentWindow::screenTabCount() const { return window_ ? window_->tabCount() : 0; }

// The next tab of this window: a screen the session shows in another
// window has no tab here, and the tabs keep the order the user gave them.
void VideoContentWindow::forwardToTabs(int value) {
    if (window_) window_->forwardToTabs(value);
}

void VideoContentWindow::toggleMiniMode() {
    if (window_) window_->toggleMiniMode();
}

void VideoContentWindow::requestMiniWindowOpacity(bool showPreview, const QString& source, double opacity) {
    if (!window_) return;
    window_->changeMiniOpacity(showPreview, source.toStdString(), opacity);
    // A mini window of the session shows the opacity itself; otherwise a
    // picture of one does.
    bool miniShown = false;
    if (VideoPresenter* p = presenter()) {
        for (interfaces::IVideoWindow* w : p->videoWindows()) {
            // The presenter's list holds an interface type; an entry of another class gives null
            // here and counts as not mini.
            auto* session = dynamic_cast<VideoMainWindow*>(w);
            miniShown = miniShown || (session && session->isMiniMode());
        }
    }
    // The preview goes away when a real mini window shows the opacity or when the caller ends the
    // preview. It is hidden and not deleted, so the next request reuses it.
    if (miniShown || !showPreview) {
        if (opacityPreview_) opacityPreview_->hidePreview();
        return;
    }
    if (!opacityPreview_) opacityPreview_ = new MiniOpacityPreviewWindow(this);
    opacityPreview_->showPreview(devicePlatform(), opacity);
}

MiniOpacityPreviewWindow* VideoContentWindow::opacityPreview() const { return opacityPreview_.data(); }

MiniOpacityHintLabel* VideoContentWindow::opacityHint() const { return opacityHint_.data(); }

void VideoContentWindow::showMiniOpacityHint(double opacity) {
    if (!isMiniMode()) return;
    if (!opacityHint_) {
        opacityHint_ = new MiniOpacityHintLabel(this);
        opacityHint_->setObjectName(QStringLiteral("miniOpacityHint"));
    }
    opacityHint_->setWindowOpacity(opacity);
    // Rounded before the cast, as 0.29 times 100 comes out just below 29 and would be cut to 28.
    // The text stays between 10 and 100: an opacity of 0.03 reads as 10.
    opacityHint_->showOpacity(std::clamp(static_cast<int>(std::lround(opacity * 100)), 10, 100));
    // Over the middle of the mini window, which is the session window now.
    const QRect host = window()->frameGeometry();
    // Placed after the text is set, since the centring uses the label's current size.
    opacityHint_->move(host.center() - QPoint(opacityHint_->width() / 2, opacityHint_->height() / 2));
    opacityHint_->raise();
}

void VideoContentWindow::showToast(int kind, const QString& text, int seconds) {
    // There is one slot for a waiting toast, so a second one in mini mode replaces the first.
    if (miniMode_) {
        // Shown once the window leaves mini mode.
        pendingToast_ = {true, kind, text, seconds};
        return;
    }
    // One toast at a time: a new one removes the old at once, even if its time is not over.
    delete toast_.data();
    toast_ = new ui_kit::ToastWidget(toastType(kind), text, QString(), QPoint(-1, 80), false, this);
    // Some texts come from the controlled side: shown as written.
    toast_->textLabel()->setTextFormat(Qt::PlainText);
    toast_->showToast(seconds, true);
}

PrivacyScreensaverWidget* VideoContentWindow::privacyChooser() const { return privacyChooser_.data(); }

void VideoContentWindow::showPrivacyScreensaverSettings() {
    // A mini window has no room for the box.
    if (isMiniMode()) return;
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return;
    }
    constexpr int kScreensaverType = 2;
    // Read before the chooser is built, so the presenter and the widget start from the same
    // answer.
    const bool screensaverActive = p->privateScreenType() == kScreensaverType;
    // The private screen that a saved choice switches on is asked for in the
    // older Windows form only from a Windows peer without the newer private
    // screen: a Mac has neither and takes the plain request, as from the menu.
    const int platform = devicePlatform();
    const bool windowsPeer = platform == kPlatformWindows || platform == kPlatformVivirIdizavi;
    auto chooserPresenter =
        p->createPrivacyScreensaverPresenter(windowsPeer && !p->supportsEnhancedPrivateScreen(), screensaverActive);
    // The chooser's window is the frame around it, which deletes itself and the chooser on
    // closing, so no second box is left open.
    if (privacyChooser_) privacyChooser_->window()->close();
    // A box of its own over the session window; the render surface is a
    // native window that would cover a child widget.
    auto* frame = new QWidget(this, Qt::Dialog | Qt::FramelessWindowHint);
    frame->setObjectName(QStringLiteral("PrivacyScreensaverDialog"));
    frame->setWindowTitle(frame->objectName());
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The chooser takes over its presenter here; chooserPresenter is empty afterwards and must not
    // be used.
    auto* chooser = new PrivacyScreensaverWidget(deviceId_, screensaverActive, std::move(chooserPresenter), frame);
    layout->addWidget(chooser);
    connect(chooser, &PrivacyScreensaverWidget::sigCloseWindow, frame, &QWidget::close);
    privacyChooser_ = chooser;
    // The size has to be final before the centring: a frame of 400 by 300 in a window centred on
    // (960, 540) goes to (760, 390).
    frame->adjustSize();
    const QRect host = window()->frameGeometry();
    frame->move(host.center() - QPoint(frame->width() / 2, frame->height() / 2));
    frame->show();
}

void VideoContentWindow::quitControl() {
    if (!window_) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=main_window_unavailable";
        return;
    }
    // This only asks the user; what follows depends on the answer given in the window's box.
    window_->showUserQuitConfirmMessageBox();
}

void VideoContentWindow::switchFullScreen() {
    if (window_) window_->switchFullScreen();
}

void VideoContentWindow::showRemovalQuestion(int screenId, const QString& name, bool fromDelete) {
    // A question still open is dropped, so its confirm button cannot remove a screen other than
    // the one asked about now.
    delete removalBox_.data();
    auto* frame = new QWidget(window(), Qt::Dialog | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* box = new ui_kit::CommandMessageBox(frame);
    box->setLoadingOnConfirm(false);
    box->setCheckBoxVisible(true);
    box->setCheckBoxText(ui_text::kDoNotShowAgain);
    box->setCancelText(ui_text::kCancel2);
    // The screen's name comes from the controlled side: shown as plain text.
    box->setPlainMessage(ui_text::kAreYouSureYouWantToDelete.arg(name), QString(), ui_text::kConfirm);
    layout->addWidget(box);
    // The presenter is looked up again on the click, since it may have gone while the box was
    // open. The check mark is then not stored, but the confirmation is still passed on.
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this, box, screenId, fromDelete] {
        // "Do not show again" counts only for a confirmed removal.
        VideoPresenter* current = presenter();
        if (current && box->isCheckBoxChecked()) current->writeDevicePreference(kRemoveWithoutPrompt, true);
        onRemoveVirtualScreenConfirmed(screenId, fromDelete);
    });
    // Closing the frame also deletes it, and the box with it.
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
    removalBox_ = frame;
    frame->adjustSize();
    const QRect host = window()->frameGeometry();
    frame->move(host.center() - QPoint(frame->width() / 2, frame->height() / 2));
    frame->show();
}

void VideoContentWindow::startFileTransfer() {
    ORVO_LOG_INFO(kTag) << "start file transfer";
    // Sessions of this kind have no file transfer, so the user is told before the presenter is
    // asked.
    if (windowKind_ == 2) {
        showToast(3, ui_text::kRemoteAssistDoesntSupportFileTransfer, 3);
        return;
    }
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 3) << "video_action result=ignored reason=presenter_unavailable";
        return;
    }
    // The presenter opens the transfer; a peer too old for it is told.
    if (p->checkFileTransferSupport(deviceId_.toStdString(), "control_page") == 1) {
        showToast(3, ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade, 3);
    }
}

namespace {
// The same key is looked up in requestMouseMode and given to the box in showSmartMouseHint, so a
// choice not to see the hint again is found the next time.
constexpr char kSmartMouseKey[] = "smart_mouse_not_show";
// A full-screen switch settles before the hint is centred on the content.
constexpr int kSmartMouseFullScreenDelayMs = 800;
}  // namespace

void VideoContentWindow::requestMouseMode(int mode) {
    VideoPresenter* p = presenter();
    if (!p) {
        ORVO_LOG_WARN(kTag) << "VideoContentWindow::requestMouseMode ignored: video presenter is null";
        return;
    }
    // The request goes out first; the tests below concern the hint alone and do not hold back the
    // mode change.
    p->requestMouseMode(static_cast<uint32_t>(mode));
    // The hint is for mode 2. It is left out when the user has suppressed it for this device, when
    // this widget has the focus, or in mini mode.
    if (mode != 2 || isDevicePromptSuppressed(deviceId_, kSmartMouseKey) || hasFocus() || isMiniMode()) return;
    QPointer<VideoContentWindow> self(this);
    QTimer::singleShot(isFullScreen() ? kSmartMouseFullScreenDelayMs : 0, this, [self] {
        if (!self) {
            ORVO_LOG_INFO(kTag) << "video_action result=discarded reason=window_destroyed";
            return;
        }
        // Tested again because the window may have gone into mini mode during the delay, which
        // lasts 800 ms in full screen.
        if (!self->isMiniMode()) self->showSmartMouseHint();
    });
}

SmartMouseMessageBox* VideoContentWindow::smartMouseBox() const { return smartMouseBox_.data(); }

void VideoContentWindow::showSmartMouseHint() {
    keyboard::KeyboardShortcutRuntimeManager shortcuts;
    const QString text =
        keyboard::withShortcutText(&shortcuts, ui_text::kPress1ToUnlockTheMouseNote,
                                   QStringLiteral("lock_unlock_mouse"), QStringLiteral("Ctrl+Alt+Enter"));
    showSmartMouseMessageBox(&smartMouseBox_, deviceId_, kSmartMouseKey, QStringLiteral("control/smart_mouse"),
                             ui_text::kUseRemoteMouseModeEnabled, text, this, ui_text::kGotIt);
}

QSize VideoContentWindow::localDisplaySize() const {
    QScreen* screen = ui_kit::screenOf(this, true);
    // A size of -1 by -1 tells the caller that the screen is not known.
    if (!screen || !screen->handle()) return {-1, -1};
    // The platform's own pixel size: the logical size times a fractional
    // device pixel ratio (1534 x 1.0427 for a 1600-pixel screen) misses a
    // pixel.
    return screen->handle()->geometry().size();
}

}  // namespace client_ui::video_ui
