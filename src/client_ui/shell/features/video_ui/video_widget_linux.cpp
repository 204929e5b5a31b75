// The X11 side of the render surface: the engine window and Qt's mouse
// entry points.
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QX11Info>
#include <xcb/xcb.h>
#include <QtMath>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"
#include "client_ui/shell/features/video_ui/input/video_x11_pointer_capture.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

// Ties the surface to its X11 window: sets up the engine's render record, hands it sizes and
// transforms, and passes Qt's mouse events on as remote input. initializePlatformSurface has to
// run first; engineWindow stays null unless the engine's init succeeds, and the render methods do
// nothing without it. Teardown has an order too: deinitRenderWindow refuses until the surface is
// stopped, and renderWindow gives null afterwards. The mouse handlers offer left-button events to
// the view mode before they send them, and leave events to QWidget once stopped.
constexpr const char* kTag = "";
// XInput2's leave event and where its crossing mode lies (after the
// generic-event head, device, time and source fields).
constexpr uint16_t kXiLeave = 8;
// Counted in bytes from the start of the event: 8 of generic head, 2 of event type, 2 of device, 4
// of time and 2 of source make 18.
constexpr int kXiCrossingModeOffset = 18;

// Compares bit patterns, so 0.0 and -0.0 count as different. That costs at most one more call to
// the engine. NaN is rejected before this is used.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A native surface makes its ancestors native windows too. The X server
// crosses the grab's focus change through each of them (as a virtual focus
// change); Qt would take the one of the release for the window losing the
// focus and deactivate it. The surface and its top-level window drop their
// own in nativeEvent; this drops the ones of the windows in between.
class AncestorGrabFocusFilter : public QAbstractNativeEventFilter {
public:
    explicit AncestorGrabFocusFilter(QWidget* surface) : surface_(surface) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~AncestorGrabFocusFilter() override {
        // The application object may be gone before the surface is.
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (eventType != "xcb_generic_event_t" || !message || !isKeyboardGrabFocusEvent(message)) return false;
        const xcb_window_t target = static_cast<const xcb_focus_in_event_t*>(message)->event;
        for (QWidget* ancestor = surface_->parentWidget(); ancestor && !ancestor->isWindow();
             ancestor = ancestor->parentWidget()) {
            // internalWinId only reads the id; winId would create a native window for an ancestor
            // that has none.
            if (ancestor->internalWinId() == target) return true;
        }
        return false;
    }

private:
    QWidget* surface_;
};

}  // namespace

bool isKeyboardGrabFocusEvent(const void* xcbEvent) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit marks an event sent by another client with SendEvent. Without the mask such a
    // focus-in would read as 137 instead of 9.
    const uint8_t type = generic->response_type & 0x7f;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return false;
    // Focus-out has the same layout as focus-in in xcb, so one cast serves both.
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(xcbEvent);
    return focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB;
}

VideoWidget::Impl::Impl(VideoWidget* owner) : owner(owner) {}

VideoWidget::Impl::~Impl() = default;

// Watches the surface itself and returns false throughout, so the surface still handles the events
// seen here.
bool VideoWidget::Impl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner) {
        if (event->type() == QEvent::Paint && owner->testAttribute(Qt::WA_PaintOnScreen)) {
            // An expose wipes what the engine drew: it paints the last
            // frame again after a forced state change.
            owner->setVideoTransform(owner->transform_, true);
        } else if (event->type() == QEvent::Hide) {
            owner->inputReset();
        } else if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            owner->onWindowActivationChanged(event->type() == QEvent::WindowActivate);
        }
    }
    return false;
}

uint16_t VideoWidget::queryPrimaryButtonState() const {
    return input::queryPrimaryButtonState(QX11Info::isPlatformX11() ? QX11Info::display() : nullptr);
}

// Without a key-code backend this is 0, the same as a key that is not down.
uint16_t VideoWidget::spaceKeyState() const {
    constexpr int kVirtualKeySpace = 32;
    return impl_->keyCodeBackend ? impl_->keyCodeBackend->keyDownState(kVirtualKeySpace) : 0;
}

// Rounds to device pixels and keeps negative sizes at 0: 801 logical pixels at ratio 1.5 give
// 1202, where resolutionMap cuts off to 1201.
QSize VideoWidget::engineSize(const QSize& logical, double ratio) {
    return QSize(std::max(0, qRound(logical.width() * ratio)), std::max(0, qRound(logical.height() * ratio)));
}

void VideoWidget::initializePlatformSurface() {
    setObjectName("VideoWidget");
    ensurePolished();
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    installEventFilter(impl_.get());
    setAcceptDrops(true);
    setAttribute(Qt::WA_MouseTracking);

    Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    if (display) impl_->keyCodeBackend = std::make_unique<input::VideoKeycodeBackend>(display);
    if (QX11Info::isPlatformX11()) impl_->ancestorGrabFocusFilter = std::make_unique<AncestorGrabFocusFilter>(this);
    // Stays -1 if the X server lacks the extension; nativeEvent then ignores generic events.
    impl_->xinputOpcode = -1;
    if (xcb_connection_t* connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr) {
        static const char kXInput[] = "XInputExtension";
        // The name goes out with its length, 15, without the closing zero byte. The reply is
        // allocated by xcb and has to be freed here; free accepts the null of a failed query.
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kXInput - 1, kXInput), nullptr);
        if (reply && reply->present) impl_->xinputOpcode = reply->major_opcode;
        free(reply);
    }
    if (!impl_->keyCodeBackend || !impl_->keyCodeBackend->isUsable()) {
        ORVO_LOG_WARN(kTag) << "linux_video_input result=unavailable reason=xkb_keymap";
    }
    // winId creates the native window if there is none yet. Without a window or an X11 display the
    // surface stays without a render record, and the later render calls return early.
    const WId window = winId();
    if (!window || !display) return;
    auto record = std::make_shared<LinuxWindow>();
    *record = LinuxWindow{};
    record->kind = 1;
    record->display = display;
    record->windowId = window;
    const QSize engine = engineSize(size(), devicePixelRatioF());
    record->width = engine.width();
    record->height = engine.height();
    record->scaleX = 1.0f;
    record->scaleY = 1.0f;
    if (LinuxWindowInit(record.get()) != 0) {
        ORVO_LOG_WARN(kTag) << "linux_window_init result=failed";
        return;
    }
    // Reached only after a successful init. On failure the local record is released on return, and
    // raw input is not registered either.
    impl_->engineWindow = std::move(record);
    registerRawInput();
}

// Takes only finite values with scales above 0 and a render target that is not empty; a rejected
// call leaves the last transform in place. With force, an unchanged transform is sent as well.
void VideoWidget::setVideoTransform(const VideoTransform& t, bool force) {
    if (!std::isfinite(t.xScale) || !std::isfinite(t.yScale) || !std::isfinite(t.transX) || !std::isfinite(t.transY) ||
        !(t.xScale > 0) || !(t.yScale > 0)) {
        ORVO_LOG_WARN(kTag) << "video_transform result=ignored reason=invalid_value x_scale=" << t.xScale
                            << " y_scale=" << t.yScale << " trans_x=" << t.transX << " trans_y=" << t.transY;
        return;
    }
    const QSize target = engineSize(size(), ui_kit::devicePixelRatioOf(this, false));
    if (target.width() <= 0 || target.height() <= 0) {
        ORVO_LOG_WARN(kTag) << "video_transform result=ignored reason=invalid_render_target width=" << target.width()
                            << " height=" << target.height() << " x_scale=" << t.xScale << " y_scale=" << t.yScale
                            << " trans_x=" << t.transX << " trans_y=" << t.transY;
        return;
    }
    // Compares the transform only, not the target size. A resize that keeps the transform does not
    // get past this test without force; resizeRenderWindow passes the new size on.
    if (transformApplied_ && !force && sameBits(t.xScale, transform_.xScale) && sameBits(t.yScale, transform_.yScale) &&
        sameBits(t.transX, transform_.transX) && sameBits(t.transY, transform_.transY)) {
        return;
    }
    if (applyRenderTransform(t, force, target.width(), target.height())) {
        // Kept only once the engine has accepted it, so a new transform that failed is not taken
        // for a repeat when it comes again.
        transform_ = t;
        transformApplied_ = true;
    }
}

bool VideoWidget::applyRenderTransform(const VideoTransform& t, bool force, int width, int height) {
    if (!impl_->engineWindow || impl_->stopped || impl_->renderWindowDeinitialized) return false;
    int code = 0;
    // Sets the size to 0 by 0 first, so that the real state that follows is a change even if size
    // and transform are the same as before. If this step fails, the second one is skipped.
    if (force) {
        const LinuxWindowSize empty{0, 0};
        code = LinuxWindowSetState(impl_->engineWindow.get(), &empty, nullptr);
    }
    if (code == 0) {
        const LinuxWindowSize target{width, height};
        LinuxWindowTransform transform{};
        transform.xScale = t.xScale;
        transform.yScale = t.yScale;
        transform.transX = t.transX;
        transform.transY = t.transY;
        code = LinuxWindowSetState(impl_->engineWindow.get(), &target, &transform);
        if (code == 0) return true;
    }
    ORVO_LOG_WARN(kTag) << "video_transform result=failed code=" << code << " x_scale=" << t.xScale
                        << " y_scale=" << t.yScale << " trans_x=" << t.transX << " trans_y=" << t.transY;
    return false;
}

void VideoWidget::resizeRenderWindow() {
    if (!impl_->engineWindow || impl_->renderWindowDeinitialized) return;
    const QSize target = engineSize(size(), devicePixelRatioF());
    const LinuxWindowSize engine{target.width(), target.height()};
    // A null transform sets the size alone.
    const int code = LinuxWindowSetState(impl_->engineWindow.get(), &engine, nullptr);
    if (code != 0) {
        ORVO_LOG_WARN(kTag) << "linux_window_set_state result=failed code=" << code;
    }
}

// True means that nothing is left to deinitialize, which includes a surface that never got an
// engine window. False means that it is not stopped yet and the call has to be repeated after the
// stop. The engine's deinit runs at most once, because the record pointer stays set and the flag
// tells the difference.
bool VideoWidget::deinitRenderWindow() {
    if (!impl_->engineWindow || impl_->renderWindowDeinitialized) return true;
    if (!impl_->stopped) return false;
    LinuxWindowDeinit(impl_->engineWindow.get());
    impl_->renderWindowDeinitialized = true;
    return true;
}

bool VideoWidget::isStopped() const { return impl_->stopped; }

bool VideoWidget::isRenderWindowDeinitialized() const { return impl_->renderWindowDeinitialized; }

// Gives 0 as soon as the surface is stopped, while renderWindow still hands out the record until
// the deinit.
uint64_t VideoWidget::nativeRenderWindowId() const {
    if (!impl_->engineWindow || impl_->stopped || impl_->renderWindowDeinitialized) return 0;
    return impl_->engineWindow->windowId;
}

LinuxWindow* VideoWidget::renderWindow() const {
    return impl_->renderWindowDeinitialized ? nullptr : impl_->engineWindow.get();
}

bool VideoWidget::isLeftButtonHeld() const { return impl_->leftButtonHeld; }

void VideoWidget::mousePressEvent(QMouseEvent* event) {
    if (impl_->stopped) return QWidget::mousePressEvent(event);
    // Qt's buttons() already includes the button of a press and no longer includes that of a
    // release, so the same line is right in both handlers.
    impl_->leftButtonHeld = event->buttons() & Qt::LeftButton;
    setFocus(Qt::OtherFocusReason);
    if (event->button() == Qt::LeftButton &&
        handleViewModePress(qRound(event->localPos().x()), qRound(event->localPos().y()))) {
        event->accept();
        return;
    }
    // Runs before the button is sent, so that the press goes out under the mouse mode it leads to.
    applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kPointerPressed));
    sendMouseButton(event, true);
}

// The second press of a double click is a press like any other: in viewing
// mode it starts a gesture, whose release would otherwise never reach the
// peer that got the press.
void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void VideoWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (impl_->stopped) return QWidget::mouseReleaseEvent(event);
    impl_->leftButtonHeld = event->buttons() & Qt::LeftButton;
    // Mirrors the press: a left release that ends a local gesture is not sent to the remote side.
    if (event->button() == Qt::LeftButton && handleViewModeRelease()) {
        event->accept();
        return;
    }
    sendMouseButton(event, false);
}

void VideoWidget::mouseMoveEvent(QMouseEvent* event) {
    if (impl_->stopped) return QWidget::mouseMoveEvent(event);
    impl_->leftButtonHeld = event->buttons() & Qt::LeftButton;
    event->accept();
    const QPoint local(qRound(event->localPos().x()), qRound(event->localPos().y()));
    if (handleViewModeMove(local.x(), local.y(), impl_->leftButtonHeld)) return;
    VideoPresenter* presenter = videoPresenter();
    // With the pointer captured, no position is sent from here.
    if (!presenter || isMouseModeActive()) return;
    if (rect().contains(local)) {
        sendMouseMove(toRemote(local));
    } else {
        // Qt keeps sending moves to the surface while a button pressed on it is held, even outside
        // its edges. Those have no remote position, so the screen position is offered to the
        // windows instead.
        presenter->offerMousePositionToWindows(qRound(event->screenPos().x()), qRound(event->screenPos().y()));
    }
}

bool VideoWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType == "xcb_generic_event_t" && message) {
        // Returning true keeps the event from Qt, which would otherwise take the keyboard grab for
        // a change of focus. The other events go on to QWidget, even those that end a stroke.
        if (isKeyboardGrabFocusEvent(message)) return true;
        const auto* generic = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = generic->response_type & 0x7f;
        bool grabChanged = false;
        if (type == XCB_LEAVE_NOTIFY) {
            const auto* leave = static_cast<const xcb_leave_notify_event_t*>(message);
            grabChanged = leave->mode == XCB_NOTIFY_MODE_GRAB || leave->mode == XCB_NOTIFY_MODE_UNGRAB;
        } else if (type == XCB_GE_GENERIC && impl_->xinputOpcode >= 0) {
            const auto* ge = static_cast<const xcb_ge_generic_event_t*>(message);
            // XI_Leave carries its mode after the common device-event head.
            if (ge->extension == impl_->xinputOpcode && ge->event_type == kXiLeave) {
                const uint8_t mode = static_cast<const uint8_t*>(message)[kXiCrossingModeOffset];
                // In XInput2, 1 is the grab and 2 the ungrab; an ordinary leave has 0 and does not
                // end the stroke.
                grabChanged = mode == 1 || mode == 2;
            }
        }
        // The pointer was grabbed away mid-stroke: the stroke ends here.
        if (grabChanged) endAnnotationStroke("capture_changed", true);
    }
    return QWidget::nativeEvent(eventType, message, result);
}

}  // namespace client_ui::video_ui
