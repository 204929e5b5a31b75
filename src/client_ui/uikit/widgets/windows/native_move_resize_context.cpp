/*
 * Turns raw button and Escape events from a private X connection into a small gesture state.
 * beginMoveResize() arms it after matching the mouse press to a raw press; processPendingEvents(),
 * run by the socket notifier or right after an XSync, is where a release or Escape ends it.
 * cancelNativeMoveResize() notes the mouse grabber before it messages the window manager, and a
 * queued call later renews the grab or delivers a button release. A null display_ marks the
 * context as unavailable; the notifier and event filters are then not installed.
 */
#include "client_ui/uikit/widgets/windows/native_move_resize_context.h"

#include "client_ui/uikit/widgets/windows/basic_main_window.h"
#include "utils/log/log_line.h"

#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qwindowsysteminterface.h>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace ui_kit {
namespace {

constexpr char kTag[] = "Client.UIKit";

}  // namespace

NativeMoveResizeContext::NativeMoveResizeContext(QWidget* window) : QObject(window), window_(window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QX11Info::display() == nullptr) return;
    display_ = XOpenDisplay(DisplayString(QX11Info::display()));
    if (display_ == nullptr) return;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 1;
    // major and minor go in as the wanted 2.1 and come back as the server's answer, so a server
    // answering 2.0 is turned down.
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        ORVO_LOG_ERROR(kTag) << "native_move_resize_init result=failed reason=xi21-unavailable";
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    if (!selectRawEvents(false)) {
        ORVO_LOG_ERROR(kTag) << "native_move_resize_init result=failed reason=xi-selection";
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    // Asked on Qt's connection, since the window belongs to that client and not to the private
    // one.
    XIGetClientPointer(QX11Info::display(), window_->winId(), &clientPointer_);
    XSync(display_, False);
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &NativeMoveResizeContext::processPendingEvents);
    QCoreApplication::instance()->installNativeEventFilter(this);
    window_->installEventFilter(this);
}

NativeMoveResizeContext::~NativeMoveResizeContext() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
    // The notifier watches the socket of display_, so it must go before the connection is closed.
    delete notifier_;
    if (display_ != nullptr) XCloseDisplay(display_);
    grabWidget_.clear();
}

bool NativeMoveResizeContext::selectRawEvents(bool withEscape) {
    // Three bytes cover event types 0 to 23; the highest one set, XI_RawButtonRelease, is 16 and
    // falls in byte 16 / 8 = 2. A new selection replaces the previous one, so the button bits are
    // set again each time.
    unsigned char bits[3] = {};
    XIEventMask mask{XIAllDevices, sizeof(bits), bits};
    if (withEscape) XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    if (XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) != Success) return false;
    keysSelected_ = withEscape;
    return true;
}

void NativeMoveResizeContext::watchEscape(bool on) {
    if (display_ == nullptr || keysSelected_ == on) return;
    // A failed selection leaves keysSelected_ unchanged, so the next call with the same argument
    // tries again.
    selectRawEvents(on);
    XFlush(display_);
}

void NativeMoveResizeContext::processPendingEvents() {
    if (display_ == nullptr) return;
    // XPending also reports events that an XSync has already read into Xlib's queue. Those no
    // longer make the socket readable, so code that syncs has to call this method itself.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display_, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        switch (cookie->evtype) {
            case XI_RawButtonPress:
                // Counted during a gesture too: queueButtonRelease() compares this number to
                // notice a newer press.
                if (raw->deviceid == clientPointer_) ++rawPresses_;
                // During a gesture the recorded button stays fixed. If button 1 started it and
                // button 3 is clicked meanwhile, the release of 3 does not match and the gesture
                // goes on.
                if (raw->deviceid == clientPointer_ && !active_) {
                    pressedSource_ = raw->sourceid;
                    pressedButton_ = raw->detail;
                    pressTime_ = raw->time;
                }
                break;
            case XI_RawButtonRelease:
                if (raw->deviceid == clientPointer_ && raw->sourceid == pressedSource_ &&
                    raw->detail == pressedButton_) {
                    const bool gestureReleased = releaseOwed_;
                    // Cleared before endOfGesture(), because the recovery it schedules is deferred
                    // again while a gesture is active.
                    active_ = false;
                    releaseOwed_ = false;
                    pressedButton_ = 0;
                    endOfGesture();
                    if (grabWidget_ != nullptr) {
                        synthesizeRelease_ = true;
                        queueRestore();
                    } else if (gestureReleased) {
                        queueButtonRelease();
                    }
                }
                break;
            case XI_RawKeyPress:
                if (raw->deviceid == keyboard_ && raw->detail == escapeKeycode_) {
                    // pressedButton_ and releaseOwed_ are kept, so the button's later release
                    // still matches and can be passed on to Qt.
                    active_ = false;
                    endOfGesture();
                }
                break;
            default:
                break;
        }
        XFreeEventData(display_, cookie);
    }
    // Done after the queue is drained, which covers both a release and an Escape.
    if (!active_) watchEscape(false);
}

void NativeMoveResizeContext::endOfGesture() {
    auto* window = qobject_cast<BasicMainWindow*>(window_);
    if (window == nullptr || !window->refreshDeferred_ || window->recoveryTimer_ == nullptr) return;
    // scheduleScreenRecovery defers again while a (new) gesture is active.
    window->scheduleScreenRecovery();
}

bool NativeMoveResizeContext::beginMoveResize(const QMouseEvent* press, int direction) {
    // Must come first: processPendingEvents() records a press only while no gesture is active.
    active_ = false;
    if (display_ == nullptr) return false;
    if (!XIGetClientPointer(QX11Info::display(), window_->winId(), &clientPointer_)) return false;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display_, clientPointer_, &count);
    // For a master pointer the attachment is its paired master keyboard; -1 matches no device, so
    // Escape is then ignored.
    keyboard_ = count == 1 && info != nullptr ? info[0].attachment : -1;
    if (info != nullptr) XIFreeDeviceInfo(info);
    // The raw press of this very mouse press must have arrived.
    XSync(display_, False);
    processPendingEvents();
    // Zero means the button is already up again, as after a quick click, and there is nothing left
    // to drag.
    if (pressedButton_ == 0) return false;
    // A null press or a zero timestamp skips this check. Otherwise a press stamped 5000 is refused
    // when the last raw press came at 5200.
    if (press != nullptr && press->timestamp() != 0 && press->timestamp() != pressTime_) return false;
    windowId_ = window_->winId();
    // Raw key events carry a keycode, not a keysym.
    escapeKeycode_ = XKeysymToKeycode(display_, XK_Escape);
    direction_ = direction;
    active_ = true;
    releaseOwed_ = true;
    watchEscape(true);
    return true;
}

// Not a plain getter: it makes a round trip to the server and may itself end the gesture. Once
// active_ is false it returns at once, so a call made from endOfGesture() does not re-enter the
// event loop above.
bool NativeMoveResizeContext::isActive() {
    if (display_ == nullptr || !active_) return false;
    XSync(display_, False);
    processPendingEvents();
    return active_;
}

bool NativeMoveResizeContext::isMoveActive() { return isActive() && direction_ == 8; }

// Drops the gesture without calling endOfGesture(), so no postponed refresh is scheduled from
// here. With pressedButton_ at 0, a late release matches nothing.
void NativeMoveResizeContext::reset() {
    active_ = false;
    releaseOwed_ = false;
    watchEscape(false);
    pressedButton_ = 0;
    grabWidget_.clear();
}

bool NativeMoveResizeContext::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Hide:
            case QEvent::Close:
            case QEvent::WinIdChange:
                reset();
                break;
            case QEvent::PlatformSurface:
                if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                    reset();
                }
                break;
            default:
                break;
        }
    }
    return false;
}

bool NativeMoveResizeContext::nativeEventFilter(const QByteArray&, void* message, long*) {
    if (grabWidget_ == nullptr) return false;
    // The grab has changed hands since the cancel, so there is nothing to give back.
    if (grabWidget_ != QWidget::mouseGrabber()) {
        grabWidget_.clear();
        return false;
    }
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    // The mask removes the flag for sent events: 0x87 becomes 7, XCB_ENTER_NOTIFY.
    if ((generic->response_type & 0x7f) != XCB_ENTER_NOTIFY) return false;
    const auto* enter = static_cast<const xcb_enter_notify_event_t*>(message);
    QWidget* target = QWidget::find(enter->event);
    // An enter event in ungrab mode shows that the window manager has let go of the pointer.
    if (target == nullptr || target->window() != window_ || enter->mode != XCB_NOTIFY_MODE_UNGRAB) return false;
    // Button 1 missing from the state means its release was missed; a release already noted is not
    // undone.
    synthesizeRelease_ = synthesizeRelease_ || !(enter->state & XCB_BUTTON_MASK_1);
    queueRestore();
    return false;
}

void NativeMoveResizeContext::queueRestore() {
    QMetaObject::invokeMethod(
        this, [this] { restorePointerGrab(); }, Qt::QueuedConnection);
}

// The window manager takes the release of the gesture's button (also after
// an Escape, when the release comes before it has let go), so Qt may still
// count the button as held, and tell every mouse move so, until the next
// click: it is handed the release it missed, unless Qt had its own release
// by then or a new press came since.
void NativeMoveResizeContext::queueButtonRelease() {
    const unsigned long pressesBefore = rawPresses_;
    QMetaObject::invokeMethod(
        this,
        [this, pressesBefore] {
            // Picks up presses still waiting, so that the comparison below sees them.
            processPendingEvents();
            if (rawPresses_ != pressesBefore || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
            deliverButtonRelease(window_->windowHandle());
        },
        Qt::QueuedConnection);
}

void NativeMoveResizeContext::restorePointerGrab() {
    QPointer<QWidget> widget = grabWidget_;
    // Cleared before anything is delivered. A release and an enter event may both queue a restore,
    // and the second call then finds nothing to do.
    grabWidget_.clear();
    if (widget == nullptr || widget != QWidget::mouseGrabber()) return;
    if (!synthesizeRelease_) {
        // Qt still names this widget as grabber, but the server's grab was lost to the window
        // manager and has to be taken again.
        widget->grabMouse();
        return;
    }
    deliverButtonRelease(widget->window()->windowHandle());
}

void NativeMoveResizeContext::deliverButtonRelease(QWindow* window) {
    if (window == nullptr) return;
    const QPointF global = QCursor::pos();
    const QPointF local = window->mapFromGlobal(QCursor::pos());
    // Qt expects native pixels here and scales them back: at a factor of 2, local (40, 30) is
    // passed as (80, 60). Synchronous delivery means the release is handled before this returns.
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, QHighDpi::toNativeLocalPosition(local, window), QHighDpi::toNativePixels(global, window), Qt::NoButton,
        Qt::LeftButton, QEvent::MouseButtonRelease, QGuiApplication::keyboardModifiers(), Qt::MouseEventNotSynthesized);
}

bool cancelNativeMoveResize(unsigned long windowId) {
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        if (auto* window = qobject_cast<BasicMainWindow*>(grabber->window())) {
            if (NativeMoveResizeContext* context = window->nativeMoveResizeContext()) {
                // Stored before the request goes out, so the enter event that answers it finds the
                // widget. The button counts as held until an event shows otherwise.
                context->grabWidget_ = grabber;
                context->synthesizeRelease_ = false;
            }
        }
    }
    xcb_connection_t* connection = QX11Info::connection();
    if (connection == nullptr) return false;
    static const char kAtom[] = "_NET_WM_MOVERESIZE";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(kAtom) - 1, kAtom), nullptr);
    if (reply == nullptr) return false;
    const xcb_atom_t atom = reply->atom;
    free(reply);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(windowId);
    message.type = atom;
    message.data.data32[0] = 0;
    message.data.data32[1] = 0;
    message.data.data32[2] = 11;  // cancel
    message.data.data32[3] = 1;
    message.data.data32[4] = 1;
    // The message names the window but goes to the root window, where the window manager listens
    // for such requests.
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(connection, 0, QX11Info::appRootWindow(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    // True means the server accepted the message, not that the window manager has ended the
    // gesture.
    const bool sent = error == nullptr;
    free(error);
    return sent && xcb_flush(connection) > 0 && xcb_connection_has_error(connection) == 0;
}

}  // namespace ui_kit
