// The mouse modes of the render surface: when the pointer is captured for
// the remote side (grabbed, hidden, moving by relative motion) and when it
// is free, the single process-wide holder of the grab, presenter commands
// that wait for the buttons to go up, and moving the local pointer back to
// the remote cursor when a capture ends.
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QX11Info>
#include <algorithm>
#include <cmath>

#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/input/video_x11_pointer_capture.h"
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

using client_core::video::MouseCaptureSource;
using client_core::video::MouseModeCommand;
using client_core::video::MouseModePayload;
using client_core::video::WidgetRestorePoint;

constexpr const char* kTag = "Client.Control";
constexpr int32_t kMouseRelativeMove = 6;
// The park position stays this far inside the surface's top edge.
constexpr int kParkInsetTop = 2;
constexpr int kFailureLogLimit = 3;
constexpr const char* kDefaultUnlockShortcut = "Ctrl + Alt +Enter";

// One holder for the whole process, shared by every VideoWidget. Being a QPointer it turns null by
// itself when the holding widget is destroyed, so a dead owner can't block the next capture.
QPointer<VideoWidget>& captureOwnerRef() {
    static QPointer<VideoWidget> owner;
    return owner;
}

const char* modeName(MouseCaptureSource mode) { return client_core::video::mouseCaptureSourceName(mode); }

}  // namespace

int VideoWidget::mouseMode() const { return static_cast<int>(impl_->mouseMode); }

VideoWidget* VideoWidget::captureOwner() { return captureOwnerRef().data(); }

void VideoWidget::updateViewResolution(int width, int height) { impl_->viewResolution = QSize(width, height); }

// Here modeState.mode 0 gives 2 and other modes give 0; sendRelativeMotion uses the same test but
// sends 1 for the other modes, so the two values are not interchangeable.
int32_t VideoWidget::absoluteMoveFlags() const { return impl_->modeState.mode == 0 ? 2 : 0; }

// A hidden or minimized session counts as not active, whatever the window system reports. When Qt
// knows of no active window in this application, the window's own activation flag decides.
bool VideoWidget::sessionWindowHoldsActivation() const {
    VideoMainWindow* window = findVideoMainWindow(this);
    if (!window || !isVisible() || window->isMinimized()) return false;
    QWidget* active = QApplication::activeWindow();
    if (!active) return window->isActiveWindow();
    return active == window || window->isAncestorOf(active);
}

// The number is cast straight to WindowActivation in applyMouseModeCommand, so the values returned
// here have to stay in step with that enum. No session window, a hidden surface and a minimized
// window all give 2.
int VideoWidget::windowActivity() const {
    VideoMainWindow* window = findVideoMainWindow(this);
    if (!window || !isVisible() || window->isMinimized()) return 2;
    QWidget* active = QApplication::activeWindow();
    if (!active) return window->isActiveWindow() ? 0 : 2;
    if (active == window) return 0;
    return window->isAncestorOf(active) ? 1 : 2;
}

// Asks evaluateMouseModeCommand for the next state and wanted source, then moves the real grab
// there through enterMouseCapture or releaseMouseCapture. Those two raise modeCommandBusy while
// they work; a command arriving in that time is dropped, not queued. Null payload and point are
// allowed.
void VideoWidget::applyMouseModeCommand(int command, const MouseModePayload* payload, const WidgetRestorePoint* point) {
    if (impl_->modeCommandBusy) return;
    VideoPresenter* presenter = videoPresenter();
    if (presenter && presenter->isViewingMode() && command != static_cast<int>(MouseModeCommand::kViewingReevaluate)) {
        // Viewing mode suspends the modes: only a held capture ends.
        if (isMouseModeActive()) releaseMouseCapture("view_mode_active");
        updateCaptureMouse();
        refreshCursor();
        return;
    }
    // A point given by the caller wins. Otherwise, when the current source is kSmartNullCursor,
    // the custom cursor's scaled position stands in for it, unless the cursor id is -1 or -2. With
    // neither, the evaluation gets no point.
    std::optional<WidgetRestorePoint> restore;
    if (point) {
        restore = *point;
    } else if (impl_->mouseMode == MouseCaptureSource::kSmartNullCursor && customCursor_.id != -1 &&
               customCursor_.id != -2) {
        restore =
            WidgetRestorePoint{static_cast<float>(customCursor_.xScale), static_cast<float>(customCursor_.yScale)};
    }
    // Kept because enterMouseCapture and releaseMouseCapture overwrite mouseMode, and the report
    // to the presenter below must compare with the source held before the command.
    const MouseCaptureSource old = impl_->mouseMode;
    const client_core::video::MouseModeDecision decision = client_core::video::evaluateMouseModeCommand(
        impl_->modeState, static_cast<MouseModeCommand>(command),
        payload ? std::optional<MouseModePayload>(*payload) : std::nullopt, restore, old, customCursor_.id == -1,
        static_cast<client_core::video::WindowActivation>(windowActivity()));
    // Stored before the grab is touched and not rolled back if the transition fails. After a
    // failure modeState holds the new decision while mouseMode still tells what is really
    // captured, and the next command is evaluated from both.
    impl_->modeState = decision.state;
    const MouseCaptureSource wanted = decision.source;
    if (old == wanted) {
        if (wanted == MouseCaptureSource::kForceGame) impl_->restorePending = false;
    } else if (wanted == MouseCaptureSource::kNone) {
        // On failure releaseMouseCapture has left the old source in place, so the method stops
        // before any restore point is stored or the menu is told of a change.
        if (!releaseMouseCapture("mouse_mode_transition")) {
            ORVO_LOG_WARN(kTag) << "VideoWidget::applyMouseModeCommand capture release deferred source="
                                << modeName(old);
            return;
        }
    } else if (!enterMouseCapture(static_cast<int>(wanted))) {
        ORVO_LOG_WARN(kTag) << "VideoWidget::applyMouseModeCommand capture enter deferred source=" << modeName(wanted);
        // A failed enter can still change the source: enterMouseCapture resets it to kNone when
        // this widget believed it was captured but was not the owner. The presenter must then hear
        // that the capture is gone.
        if (impl_->mouseMode != old) widgetPresenter_->reportGameMouseMenu(false);
        updateCaptureMouse();
        refreshCursor();
        return;
    } else if (wanted == MouseCaptureSource::kForceGame) {
        impl_->restorePending = false;
    }
    // Read back instead of taken from the decision, so that the steps below follow the source
    // actually in force.
    const MouseCaptureSource result = impl_->mouseMode;
    // A restore point may have to wait. It stays pending under kSmartNullCursor, or while the
    // pointer is away from the widget, and a later command that ends at kNone with the pointer
    // over the widget uses it. Entering any other capture source discards it.
    if (decision.restorePoint) {
        impl_->restorePoint = *decision.restorePoint;
        impl_->restorePending = true;
    }
    if (result != MouseCaptureSource::kNone && result != MouseCaptureSource::kSmartNullCursor) {
        impl_->restorePending = false;
    } else if (impl_->restorePending && result == MouseCaptureSource::kNone && isPointerOverWidget()) {
        restorePointerPosition(impl_->restorePoint.x, impl_->restorePoint.y);
        impl_->restorePending = false;
    }
    // Reported on a change only. Going from one captured source to another reports true again.
    if (result != old) widgetPresenter_->reportGameMouseMenu(result != MouseCaptureSource::kNone);
    updateCaptureMouse();
    refreshCursor();
    // Comes after refreshCursor because activateAfterCapture ends by blanking the cursor, and that
    // setting has to be the last one.
    if (decision.showReleaseHint && result == wanted) activateAfterCapture();
    if (decision.forcedMaster) {
        VideoMainWindow* window = findVideoMainWindow(this);
        if (window && !window->isMiniMode()) {
            window->showToast(0, ui_text::kTheRemoteDeviceCannotProvideAMouse, QString(), 3);
        }
    }
}

void VideoWidget::updateCaptureMouse() {
    // While captured, a window that loses its activation lets go: the
    // keyboard-grab check's tick looks (onFocusCheck).
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (presenter && window)
        presenter->updateCaptureMouse(window, client_core::video::isPointerCaptured(impl_->mouseMode));
}

// Brings the window and keyboard focus to the surface once a capture has been taken, and shows how
// to unlock. In mini mode the toast is left out, but focus and the blank cursor still apply.
void VideoWidget::activateAfterCapture() {
    if (QWidget* top = window()) top->activateWindow();
    setFocus(Qt::OtherFocusReason);
    VideoMainWindow* window = findVideoMainWindow(this);
    if (window && !window->isMiniMode()) {
        // The key the user has bound to the lock, not the default one.
        keyboard::KeyboardManager* keys = keyboard::applicationKeyboardManager();
        const QString text = keyboard::withShortcutText(
            keys ? keys->shortcutRuntimeManager() : keyboardShortcutManager(), ui_text::kUsingRemoteMousePress1ToUnlock,
            QStringLiteral("lock_unlock_mouse"), QString::fromLatin1(kDefaultUnlockShortcut));
        window->showToast(1, text, QString(), 3);
    }
    setCursor(Qt::BlankCursor);
}

// Returns true only when mouseMode holds the requested source. The order is: pointer checks,
// release of another owner, X grab, then mode and owner together, so a refused grab leaves this
// widget uncaptured.
bool VideoWidget::enterMouseCapture(int modeValue) {
    const auto mode = static_cast<MouseCaptureSource>(modeValue);
    if (mode == MouseCaptureSource::kNone || impl_->modeCommandBusy) return false;
    if (impl_->mouseMode != MouseCaptureSource::kNone) {
        // This widget already holds the grab, so changing between captured sources only swaps the
        // label. The grab, the parked pointer and the blank cursor stay as they are.
        if (captureOwnerRef() == this) {
            impl_->mouseMode = mode;
            return true;
        }
        ORVO_LOG_WARN(kTag) << "[CursorDiag] action=capture_owner_desync local_source=" << modeName(impl_->mouseMode);
        // The widget thought it was captured but another widget, or none, is the recorded owner.
        // The stale source is cleared and a full enter follows.
        impl_->mouseMode = MouseCaptureSource::kNone;
    }
    impl_->modeCommandBusy = true;
    // Clears the busy flag on every return path below; a flag left set would make the widget
    // ignore all further mode commands.
    struct Unbusy {
        Impl* impl;
        ~Unbusy() { impl->modeCommandBusy = false; }
    } unbusy{impl_.get()};
    if (!isPointerOverWidget()) return false;
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    const QPoint pointer = QCursor::pos();
    if (!area.contains(pointer)) return false;
    // Only the top edge is kept clear. With the surface's top at 100, a pointer at y 100 parks at
    // 102, while one at y 300 stays at 300.
    QPoint park(pointer.x(), std::max(pointer.y(), area.top() + kParkInsetTop));
    // The floating ball is a place to click: the pointer parks beside it.
    // Its rectangle is compared in the same logical coordinates as the
    // pointer, whatever the device pixel ratio.
    if (QWidget* ball = window() ? window()->findChild<SuspendedBallEx*>() : nullptr) {
        const QRect ballArea(ball->mapToGlobal(QPoint(0, 0)), ball->size());
        // For a ball whose left edge is at 500, the pointer parks at x 498.
        if (ball->isVisible() && ballArea.contains(pointer)) park.setX(ballArea.left() - 2);
    }
    if (VideoWidget* other = captureOwnerRef(); other && other != this) {
        // The flag is lowered only for the handover, so that commands reaching this widget while
        // the other one releases are not dropped, and raised again before the enter goes on.
        impl_->modeCommandBusy = false;
        other->applyMouseModeCommand(static_cast<int>(MouseModeCommand::kReleaseAll));
        impl_->modeCommandBusy = true;
        // applyMouseModeCommand returns nothing, so the cleared owner is the proof that the other
        // widget let go. If it is still set, the grab is not attempted.
        if (captureOwnerRef()) {
            ORVO_LOG_WARN(kTag) << "[CursorDiag] action=capture_blocked source=" << modeName(mode)
                                << " reason=owner_handoff_failed generation=" << cursorGeneration_;
            return false;
        }
    }
    if (!enterPointerCapture()) return false;
    // Mode and owner are set only after the grab has succeeded and must change together; a
    // mismatch is what the desync and owner-lost branches detect.
    impl_->mouseMode = mode;
    captureOwnerRef() = this;
    QCursor::setPos(park);
    setCursor(Qt::BlankCursor);
    if (VideoMainWindow* window = findVideoMainWindow(this)) window->setCursor(Qt::BlankCursor);
    return true;
}

// False means that nothing was held, that a transition is already running, or that the X release
// failed. Callers that need to tell these apart look at mouseMode afterwards, as resetMouseStatus
// does.
bool VideoWidget::releaseMouseCapture(const char* reason) {
    if (impl_->mouseMode == MouseCaptureSource::kNone || impl_->modeCommandBusy) return false;
    impl_->modeCommandBusy = true;
    struct Unbusy {
        Impl* impl;
        ~Unbusy() { impl->modeCommandBusy = false; }
    } unbusy{impl_.get()};
    const MouseCaptureSource old = impl_->mouseMode;
    impl_->mouseMode = MouseCaptureSource::kNone;
    if (captureOwnerRef() == this) {
        if (!releasePointerCapture()) {
            // The grab is still held, so the old source is put back and the owner stays recorded.
            // A later release can then try again.
            impl_->mouseMode = old;
            ORVO_LOG_WARN(kTag) << "[CursorDiag] action=capture_release_failed source=" << modeName(old)
                                << " reason=" << reason << " code=" << 0;
            return false;
        }
        captureOwnerRef() = nullptr;
    } else {
        // Another widget, or none, is the recorded owner, so no grab is released here. The local
        // mode and the cursors are still reset and the call succeeds.
        ORVO_LOG_WARN(kTag) << "[CursorDiag] action=capture_owner_lost source=" << modeName(old)
                            << " reason=" << reason;
    }
    if (VideoMainWindow* window = findVideoMainWindow(this)) window->unsetCursor();
    unsetCursor();
    return true;
}

bool VideoWidget::isPointerOverWidget() const {
    const QWidget* top = window();
    if (!top || !testAttribute(Qt::WA_WState_Visible) || top->isMinimized() || !testAttribute(Qt::WA_UnderMouse)) {
        return false;
    }
    // Looks up the topmost widget at the pointer, since the under-mouse attribute alone does not
    // tell whether something of another window covers the surface. Child widgets lying on the
    // surface count as the surface.
    const QWidget* at = QApplication::widgetAt(QCursor::pos());
    return at && (at == this || isAncestorOf(at));
}

// Takes the picture as filling the full height and centred across the width. A 1600x1000 view in a
// 1000x500 widget is shown 800 wide with margins of 100, so x 0.25 and y 0.5 land at local 300,
// 250.
void VideoWidget::restorePointerPosition(float x, float y) {
    const int width = this->width();
    const int height = this->height();
    const QSize view = impl_->viewResolution;
    if (height < 1 || view.height() <= 0) {
        ORVO_LOG_WARN(kTag) << "[CursorDiag] action=restore_position_skipped reason=invalid_force_resolution";
        return;
    }
    // The place is the peer's cursor position, a fraction of its screen:
    // kept on the shown picture whatever the peer sent.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        ORVO_LOG_WARN(kTag) << "[CursorDiag] action=restore_position_skipped reason=invalid_position";
        return;
    }
    // The finite check has to come first, because clamp lets a NaN through and its conversion to
    // int below would be undefined.
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    const float shownWidth = static_cast<float>(view.width()) / (static_cast<float>(view.height()) / height);
    const int margin = qRound((width - shownWidth) * 0.5f);
    const QPoint local(static_cast<int>((width - 2 * margin) * x + margin), static_cast<int>(y * height));
    QCursor::setPos(mapToGlobal(local));
}

// While a button is down, only kGameMouseUpdated and kForcedMaster are held back, so that a
// capture does not change in the middle of a press or drag. Other commands run at once.
void VideoWidget::requestMouseModeCommand(const MouseModePayload& payload, int command,
                                          const WidgetRestorePoint* point) {
    if (pressedButtons_ != 0) {
        if (command == static_cast<int>(MouseModeCommand::kGameMouseUpdated)) {
            // Payload and point are copied because they are used after this call has returned.
            // There is one slot: a second update during the same press replaces the first.
            impl_->pendingGameMousePayload = payload;
            impl_->pendingGameMousePoint = point ? std::optional<WidgetRestorePoint>(*point) : std::nullopt;
            impl_->pendingGameMouseUpdate = true;
            return;
        }
        if (command == static_cast<int>(MouseModeCommand::kForcedMaster)) {
            // Only the fact is kept; the payload is not, and the flush applies this command
            // without one.
            impl_->pendingForcedRelease = true;
            return;
        }
    }
    applyMouseModeCommand(command, &payload, point);
}

// At most one flush is queued at a time. The zero timer lets the current event handler finish
// first, and with this widget as its context it does not fire after the widget is destroyed.
void VideoWidget::scheduleDeferredMouseModeCommands() {
    if (!(impl_->pendingForcedRelease || impl_->pendingGameMouseUpdate) || impl_->deferredFlushScheduled) return;
    impl_->deferredFlushScheduled = true;
    QTimer::singleShot(0, this, [this] { flushDeferredMouseModeCommands(); });
}

void VideoWidget::flushDeferredMouseModeCommands() {
    impl_->deferredFlushScheduled = false;
    if (pressedButtons_ != 0) return;  // the next release schedules again
    const bool forced = impl_->pendingForcedRelease;
    const bool game = impl_->pendingGameMouseUpdate;
    // Both flags are cleared before the commands run, so anything queued while they run is kept
    // for another flush. The forced command goes first and the game update is then evaluated on
    // the state it leaves.
    impl_->pendingForcedRelease = false;
    impl_->pendingGameMouseUpdate = false;
    if (forced) applyMouseModeCommand(static_cast<int>(MouseModeCommand::kForcedMaster));
    if (game) {
        const MouseModePayload payload = impl_->pendingGameMousePayload;
        const std::optional<WidgetRestorePoint> point = impl_->pendingGameMousePoint;
        applyMouseModeCommand(static_cast<int>(MouseModeCommand::kGameMouseUpdated), &payload,
                              point ? &*point : nullptr);
    }
}

// Runs the command from the event loop, outside the caller's stack, with no payload or restore
// point. State such as the window's activation is read when it runs, not when it is posted.
void VideoWidget::postMouseModeCommand(int command) {
    QTimer::singleShot(0, this, [this, command] { applyMouseModeCommand(command); });
}

void VideoWidget::onFocusCheck() {
    if (impl_->mouseMode == MouseCaptureSource::kNone || sessionWindowHoldsActivation()) return;
    postMouseModeCommand(static_cast<int>(MouseModeCommand::kWindowActivationChanged));
}

// Releases directly, without evaluateMouseModeCommand, so modeState is left alone. Clearing the
// pending flags first makes a flush that is already scheduled do nothing.
void VideoWidget::resetMouseStatus() {
    impl_->pendingForcedRelease = false;
    impl_->pendingGameMouseUpdate = false;
    pressedButtons_ = 0;
    const MouseCaptureSource old = impl_->mouseMode;
    if (old != MouseCaptureSource::kNone && !releaseMouseCapture("lifecycle_reset") &&
        impl_->mouseMode != MouseCaptureSource::kNone) {
        ORVO_LOG_WARN(kTag) << "VideoWidget::resetMouseStatus capture release deferred";
    }
    // The source can only have changed to kNone here, hence the fixed false.
    if (impl_->mouseMode != old) widgetPresenter_->reportGameMouseMenu(false);
    updateCaptureMouse();
    refreshCursor();
}

// False means nothing was sent: the pointer is captured, viewing mode is on, or the point lies
// outside. The right and bottom edges are exclusive, so in a widget 800 wide the last accepted x
// is 799.
bool VideoWidget::sendMouseMoveAtGlobal(int globalX, int globalY) {
    if (isMouseModeActive()) return false;
    VideoPresenter* presenter = videoPresenter();
    if (presenter && presenter->isViewingMode()) return false;
    const QPoint local = mapFromGlobal(QPoint(globalX, globalY));
    if (local.x() < 0 || local.y() < 0 || local.x() >= width() || local.y() >= height()) return false;
    sendMouseMove(toRemote(local));
    return true;
}

// ---- The X pointer grab.

void VideoWidget::registerRawInput() {
    // The motion callback is stored in the capture object, so it checks a guarded pointer before
    // each use of the widget.
    QPointer<VideoWidget> self(this);
    impl_->pointerCapture = std::make_unique<input::VideoX11PointerCapture>(
        QX11Info::isPlatformX11() ? QX11Info::display() : nullptr, static_cast<unsigned long>(nativeRenderWindowId()),
        this, [self](int dx, int dy) {
            if (self) self->sendRelativeMotion(dx, dy);
        });
    // The object is kept even when raw motion is unavailable; enterPointerCapture finds out
    // through grab.
    if (!impl_->pointerCapture->isAvailable()) {
        ORVO_LOG_WARN(kTag) << "linux_video_input result=unavailable reason=xi2_raw_motion";
    }
}

// The deltas go out as received, without the mapping to remote coordinates that absolute moves
// get. Motion arriving after the surface has stopped is dropped.
void VideoWidget::sendRelativeMotion(int dx, int dy) {
    VideoPresenter* presenter = videoPresenter();
    interfaces::IVideoWindow* window = videoWindow();
    if (!presenter || !window || impl_->stopped) return;
    presenter->sendMouseEvent(kMouseRelativeMove, 0, dx, dy, window->currentScreenId(),
                              impl_->modeState.mode == 0 ? 2 : 1, window);
}

bool VideoWidget::enterPointerCapture() {
    if (!impl_->stopped && impl_->pointerCapture && impl_->pointerCapture->grab()) return true;
    // A capture can be tried again and again, so only the first three failures of a widget are
    // logged. A success does not reset the count.
    if (impl_->captureEnterFailures < kFailureLogLimit) {
        ++impl_->captureEnterFailures;
        ORVO_LOG_WARN(kTag) << "linux_video_input result=unavailable reason=x11_pointer_capture";
    }
    return false;
}

// With no capture object there is nothing to let go of, which counts as success and lets
// releaseMouseCapture finish.
bool VideoWidget::releasePointerCapture() { return !impl_->pointerCapture || impl_->pointerCapture->release(); }

// Asks the capture object about the real grab, whereas mouseMode tells what the widget has
// recorded.
bool VideoWidget::isPointerGrabbed() const { return impl_->pointerCapture && impl_->pointerCapture->isGrabbed(); }

}  // namespace client_ui::video_ui
