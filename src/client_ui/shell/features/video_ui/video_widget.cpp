// The common side of the render surface: the placeholder, the presenter
// lookup and the key, button and wheel paths.
#include "client_ui/shell/features/video_ui/video_widget.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/shell/features/video_ui/image_view.h"
#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int32_t kMouseMove = 1;
constexpr int32_t kMousePress = 2;
constexpr int32_t kMouseRelease = 3;
constexpr int32_t kMoveModeAbsolute = 2;

}  // namespace

VideoWidget::VideoWidget(const QString& deviceId, const QString& desktopImageUrl, QWidget* parent)
    : QWidget(parent),
      impl_(std::make_unique<Impl>(this)),
      widgetPresenter_(std::make_unique<client_core::video::VideoWidgetPresenter>()),
      deviceId_(deviceId) {
    // The resources are registered before the display tree is built, so that its widgets can find
    // their pictures. The tree in turn needs widgetPresenter_, which the initialiser list has
    // already created.
    registerVideoUiResources();
    initializeDisplayTree(desktopImageUrl);
    initializePlatformSurface();
}

VideoWidget::~VideoWidget() {
    // Held keys and buttons are lifted while impl_ and widgetPresenter_ still exist. An engine
    // window that is still bound is only logged here, not released.
    inputReset();
    if (impl_->engineWindow && !impl_->renderWindowDeinitialized) {
        ORVO_LOG_WARN("") << "linux_window_deinit result=skipped reason=stop_completion_unconfirmed";
    }
    // impl_ is the filter object and is destroyed with the members, so it is taken out beforehand.
    removeEventFilter(impl_.get());
}

void VideoWidget::initializeDisplayTree(const QString& desktopImageUrl) {
    ORVO_LOG_INFO(kTag) << "home_control_session_start requested";
    sessionStartMs_ = QDateTime::currentMSecsSinceEpoch();
    // Until the first frame the surface shows the device's desktop picture;
    // the engine paints over the whole window once frames arrive.
    placeholder_ = createPreviewImageView(this, widgetPresenter_.get(), desktopImageUrl);
    statusToast_ = new DesktopStatusToast(QString(), this, false);
    // Only the toast goes into this layout. The placeholder is sized by hand in resizeEvent(),
    // which lets it cover the whole surface beneath the centred toast.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(statusToast_, 0, Qt::AlignCenter);
}

void VideoWidget::setStatusText(const QString& text) { statusToast_->setStatusText(text); }

void VideoWidget::hideStatusToast() { statusToast_->hideStatus(); }

void VideoWidget::onVideoFrameReady() {
    if (placeholder_) placeholder_->hide();
    hideStatusToast();
    // Together with the null paintEngine() this keeps Qt from drawing over the engine's picture.
    setAttribute(Qt::WA_PaintOnScreen);
    // What follows is done once per surface, while the steps above are repeated on each call and
    // do no harm then.
    if (impl_->frameShown) return;
    impl_->frameShown = true;
    ensureKeyboardShortcutManager();
    startKeyboardGrabCheck();
    setFocus(Qt::OtherFocusReason);
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kStateUpdated));
}

// Input is lifted first, while the presenter can still send the releases, and then the session end
// is reported. The stopped flag makes a second call return at once, so the end is not reported
// twice.
void VideoWidget::stopRenderSurface() {
    if (impl_->stopped) return;
    inputReset();
    finishSession();
    impl_->stopped = true;
}

void VideoWidget::finishSession() {
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Waiting mouse work is dropped before the capture is released, so that nothing deferred
    // during the session is left to act after its end.
    impl_->restorePending = false;
    impl_->pendingForcedRelease = false;
    impl_->pendingGameMouseUpdate = false;
    pressedButtons_ = 0;
    resetRemoteCursor();
    releaseMouseCapture("close");
    updateCaptureMouse();
    ORVO_LOG_INFO(kTag) << "render_surface_stopped device_id=" << deviceId_.toStdString()
                        << " duration_s=" << (now - sessionStartMs_) / 1000;
    // Without a session window around the surface the end is only logged, and no report goes out.
    // The local state has been reset by then in either case.
    if (!videoPresenter()) {
        ORVO_LOG_WARN(kTag) << "home_control_session_end result=incomplete reason=presenter_unavailable";
        return;
    }
    ORVO_LOG_INFO(kTag) << "home_control_session_end result=success reason=user_closed_window";
    // The report names the version of this client, whatever it is.
    widgetPresenter_->reportControlEnd(deviceId_.toStdString(), sessionStartMs_, now, std::string(),
                                       shared::business_state::getAppVersion());
}

void VideoWidget::setReportCallback(client_core::video::VideoReportAdapter::Reporter reporter) {
    widgetPresenter_->setReporter(std::move(reporter));
}

// The search starts at the parent, so the widget itself is never the answer. The first ancestor
// with the name decides: if the cast fails there, as it does while that window is in its base
// class destructor, the result is null.
VideoMainWindow* findVideoMainWindow(const QWidget* widget) {
    for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
        if (at->objectName() == QLatin1String("VideoMainWindow")) return qobject_cast<VideoMainWindow*>(at);
    }
    return nullptr;
}

VideoPresenter* VideoWidget::videoPresenter() const {
    VideoMainWindow* window = findVideoMainWindow(this);
    return window ? window->presenter() : nullptr;
}

interfaces::IVideoWindow* VideoWidget::videoWindow() const { return findVideoMainWindow(this); }

// These codes differ from Qt's own values and must not be mixed with them: Qt's forward button is
// 16, which here means the middle one. 0 marks a button that is not sent.
int32_t VideoWidget::remoteButtonCode(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 16;
        case Qt::BackButton:
            return 32;
        case Qt::ForwardButton:
            return 64;
        default:
            return 0;
    }
}

// Converts logical to device pixels of this surface, not to the remote screen's resolution. At a
// ratio of 1.5 the point (101, 10) becomes (152, 15).
QPoint VideoWidget::toRemote(const QPoint& local) const {
    const double ratio = devicePixelRatioF();
    return QPoint(qRound(local.x() * ratio), qRound(local.y() * ratio));
}

// Handles both halves of a click. pressedButtons_ holds Qt button bits for the presses made here,
// and releasePressedInput() later uses it to lift what is still down.
void VideoWidget::sendMouseButton(QMouseEvent* event, bool pressed) {
    const int32_t code = remoteButtonCode(event->button());
    if (code == 0) {
        event->ignore();
        return;
    }
    event->accept();
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (!presenter || !window) return;
    const QPoint remote = toRemote(QPoint(qRound(event->localPos().x()), qRound(event->localPos().y())));
    if (pressed) {
        pressedButtons_ |= event->button();
    } else if (!(pressedButtons_ & event->button())) {
        return;  // its press went to another window
    } else {
        pressedButtons_ &= ~event->button();
    }
    // A captured pointer moves the remote one by relative motion: its
    // buttons go where the remote pointer is.
    if (!isMouseModeActive()) sendMouseMove(remote);
    presenter->sendMouseEvent(pressed ? kMousePress : kMouseRelease, code, remote.x(), remote.y(),
                              window->currentScreenId(), kMoveModeAbsolute, window);
    // Mode commands that had to wait for a held button get their chance once a release has been
    // sent.
    if (!pressed) scheduleDeferredMouseModeCommands();
}

void VideoWidget::sendMouseMove(const QPoint& remote) {
    // Repeated positions are dropped. The new one is recorded only once a presenter and a window
    // are found, so a move that could not be sent does not block the next try.
    if (remote == lastSentMove_) return;
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (!presenter || !window) return;
    lastSentMove_ = remote;
    presenter->sendMouseEvent(kMouseMove, 0, remote.x(), remote.y(), window->currentScreenId(), absoluteMoveFlags(),
                              window);
}

void VideoWidget::wheelEvent(QWheelEvent* event) {
    // Viewing mode gets the turn first and may use it up for local scrolling. A stopped surface
    // skips this and passes the event to QWidget below.
    if (!impl_->stopped && handleViewModeWheel(event)) return;
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (!presenter || !window || impl_->stopped) return QWidget::wheelEvent(event);
    event->accept();
    const QPoint delta = event->angleDelta();
    if (delta.isNull()) return;
    // With Alt a vertical turn may arrive as a horizontal one: it is sent
    // as the vertical turn the user made.
    const bool alt = event->modifiers() & Qt::AltModifier;
    // The horizontal sign is flipped, the vertical one kept. A delta of (120, 0) is sent as (-120,
    // 0), but with Alt held as (0, 120).
    const int dx = alt ? 0 : -delta.x();
    const int dy = alt ? (delta.x() != 0 ? delta.x() : delta.y()) : delta.y();
    presenter->sendWheelEvent(window->currentScreenId(), dx, dy, window);
}

void VideoWidget::releasePressedInput() {
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    VideoPresenter* presenter = videoPresenter();
    VideoMainWindow* window = findVideoMainWindow(this);
    // The held keys are collected before the presenter is checked, so this also happens when no
    // release can be sent. Without a presenter the counters are simply cleared.
    const std::vector<uint32_t> keys = widgetPresenter_->releaseAllKeys();
    if (!presenter) {
        impl_->pendingHeartbeatStarts = 0;
        pressedButtons_ = 0;
        return;
    }
    // -1 stands in for the screen when no session window is found.
    const int32_t screen = window ? window->currentScreenId() : -1;
    for (uint32_t code : keys) {
        const uint32_t lockState = impl_->keyCodeBackend ? impl_->keyCodeBackend->lockKeyState(code) : 0;
        presenter->sendKeyboardEvent(true, static_cast<int32_t>(code), true, screen, window, lockState);
    }
    for (Qt::MouseButton button :
         {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
        if (!(pressedButtons_ & button)) continue;
        // The button is lifted at the last position sent, not at the pointer's present place,
        // which may be outside the surface.
        presenter->sendMouseEvent(kMouseRelease, remoteButtonCode(button), lastSentMove_.x(), lastSentMove_.y(), screen,
                                  kMoveModeAbsolute, window);
    }
    stopKeyboardHeartbeat(presenter);
    pressedButtons_ = 0;
}

// The order matters: releasePressedInput() still needs lastSentMove_ for its button releases, so
// the position is cleared after it. The value (-1, -1) then lets the next move through even if the
// pointer has not changed place.
void VideoWidget::inputReset() {
    cancelAnnotationGesture("input_reset");
    impl_->leftButtonHeld = false;
    releasePressedInput();
    lastSentMove_ = QPoint(-1, -1);
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReleaseAll));
    resetMouseStatus();
}

void VideoWidget::focusOutEvent(QFocusEvent* event) {
    // The release of a held space key or button goes elsewhere now: a
    // gesture left open would keep the hand or a stroke after the return.
    cancelAnnotationGesture("focus_out");
    // Keys held while the focus leaves would stay down on the peer.
    releasePressedInput();
    QWidget::focusOutEvent(event);
    updateViewModeCursor();
    // Posted, not applied at once, so that it runs after this focus event has been dealt with.
    postMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kWindowActivationChanged));
}

void VideoWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    VideoPresenter* presenter = videoPresenter();
    if (presenter) presenter->noteInputWindow(videoWindow());
    // The mode is settled first, then buttons or keys already held are taken up, and the cursor is
    // chosen last from the resulting state.
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReevaluate));
    syncPressedButtonsOnActivation("focus_in");
    refreshCursor();
}

bool VideoWidget::event(QEvent* event) { return QWidget::event(event); }

void VideoWidget::resizeEvent(QResizeEvent* event) {
    // Neither the placeholder nor the capture error cover follows the layout set up here, so both
    // are resized by hand.
    if (placeholder_) placeholder_->resize(event->size());
    if (captureErrorWidget_) captureErrorWidget_->resize(event->size());
    QWidget::resizeEvent(event);
    resizeRenderWindow();
    // A custom cursor is looked at again after a real size change. The new generation number tells
    // its build apart from builds started for the old size.
    if (event->size() != event->oldSize() && customCursor_.hasCursor()) {
        bumpCursorGeneration();
        refreshCursor();
    }
}

void VideoWidget::enterEvent(QEvent* event) {
    QWidget::enterEvent(event);
    // The pointer may have come back from another window, so the capture mode is judged again
    // before the cursor is picked.
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReevaluate));
    refreshCursor();
}

}  // namespace client_ui::video_ui
