/*
 * Shows the window of a separate web view host process inside a Qt widget by playing the
 * embedder's side of the XEmbed protocol. The session reports the host's window id, which gets
 * wrapped in a Qt window container; from then on Qt events, X events and finished commands only
 * schedule a sync. One sync function compares what the X server and Qt report with what the host
 * was last told, and sends the difference. The stages build on each other: the host window must be
 * a child of the container before visibility is requested, and the host must confirm visibility
 * before geometry, activation or focus follow. Releasing the window resets all of that state, so a
 * later window starts from the beginning.
 */
#include "client_ui/shell/support/webview/linux/linux_webview_container.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>
#include <QX11Info>
#include <cstdint>
#include <cstdlib>

// After Qt: Xlib defines names that Qt's headers use.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

// Qt names its focus events like these X event numbers.
#undef FocusIn
#undef FocusOut

namespace client_ui::webview {

// An Xlib connection of the container's own, apart from the one Qt uses. The embedder is the
// parent window last announced to the host, and 0 means none has been announced; it gates
// visibility, focus and the handling of incoming XEmbed messages.
struct LinuxWebViewContainer::XEmbedDisplay {
    Display* display = nullptr;
    Atom xembed = 0;
    unsigned long embedder = 0;

    ~XEmbedDisplay() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

namespace {

// The host window may vanish at any moment (the host crashed or was
// killed): a request about it then fails, which must skip the step, not end
// the client through Xlib's default error handler.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's error handler is one per process, so the previous one is put back on leaving the scope.
// Scopes may nest: sendXEmbedMessage opens one inside that of syncEmbedding, saves ignoreXError as
// the previous handler and restores it, so the outer scope goes on ignoring errors.
class ScopedXErrorIgnore {
public:
    ScopedXErrorIgnore() : previous_(XSetErrorHandler(&ignoreXError)) {}
    ~ScopedXErrorIgnore() { XSetErrorHandler(previous_); }

private:
    XErrorHandler previous_;
};

// Event numbers of the core X protocol, matched in nativeEventFilter against the type of Qt's raw
// xcb events.
constexpr int kMapNotify = 19;
constexpr int kReparentNotify = 21;
constexpr int kConfigureNotify = 22;
constexpr int kClientMessage = 33;

// Asks, on Qt's own connection, for the host window's ConfigureNotify: the
// host's toolkit resizes its window on its own schedule (to the size it was
// last told, and maybe after the container has fitted it), and the window
// must then be fitted again. The events of the window that Qt's connection
// already selects are kept.
void watchHostWindowGeometry(unsigned long window) {
    xcb_connection_t* connection = QX11Info::connection();
    if (connection == nullptr) return;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (attributes == nullptr) return;
    // Selecting events replaces this connection's whole mask for the window, so the new bit is
    // added to what was already selected. Writing the structure bit alone would silence Qt's other
    // events there.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    // A vanished window's error is taken here, not reported by Qt.
    std::free(xcb_request_check(connection,
                           xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask)));
}

// The Qt events after which size, visibility, activation, focus or the native parent may differ
// from what the host was last told.
bool isSyncEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WinIdChange:
            return true;
        default:
            return false;
    }
}

}  // namespace

LinuxWebViewContainer::LinuxWebViewContainer(QWidget* parent)
    : QWidget(parent), session_(LinuxWebViewSession::Embedded, this), x_(std::make_unique<XEmbedDisplay>()) {
    // A failed open is tolerated here. embedHostWindow checks the display again and closes the
    // session instead of embedding.
    x_->display = XOpenDisplay(nullptr);
    if (x_->display != nullptr) x_->xembed = XInternAtom(x_->display, "_XEMBED", False);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    // The widget filters itself too, so that its own events, those of the top-level window and
    // those of the window container all arrive in the same eventFilter.
    installEventFilter(this);
    qApp->installNativeEventFilter(this);
    watchTopLevelWindow();

    connect(&session_, &LinuxWebViewSession::ready, this, &LinuxWebViewContainer::embedHostWindow);
    connect(&session_, &LinuxWebViewSession::aboutToClose, this, &LinuxWebViewContainer::releaseHostWindow);
    connect(&session_, &LinuxWebViewSession::closed, this, &LinuxWebViewContainer::releaseHostWindow);
    connect(&session_, &LinuxWebViewSession::commandFinished, this, &LinuxWebViewContainer::onCommandFinished);
    connect(&session_, &LinuxWebViewSession::scriptFinished, this, &LinuxWebViewContainer::scheduleSync);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &LinuxWebViewContainer::scheduleSync);
}

LinuxWebViewContainer::~LinuxWebViewContainer() {
    qApp->removeNativeEventFilter(this);
    // Disconnected first, so that signals raised by close() cannot call back into a container
    // being destroyed. The X state goes last, because releaseHostWindow still writes to it.
    session_.disconnect(this);
    releaseHostWindow();
    session_.close();
    x_.reset();
}

unsigned long LinuxWebViewContainer::embedder() const { return x_->embedder; }

// Merges bursts of events into one sync: a Resize and a ConfigureNotify handled before the queued
// call runs lead to a single pass. The flag is cleared before the sync starts, so a change noticed
// during the sync queues another one. Queuing on this object also drops the call if the container
// is destroyed first.
void LinuxWebViewContainer::scheduleSync() {
    if (syncScheduled_) return;
    syncScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncScheduled_ = false;
            syncEmbedding();
        },
        Qt::QueuedConnection);
}

// Activation is a matter of the top-level window, which changes when the container or one of its
// ancestors is reparented. If the container is itself the top level, its own filter from the
// constructor already serves and must be neither added again nor removed.
void LinuxWebViewContainer::watchTopLevelWindow() {
    QWidget* topLevel = window();
    if (topLevel == watchedTopLevel_) return;
    if (watchedTopLevel_ && watchedTopLevel_ != this) watchedTopLevel_->removeEventFilter(this);
    watchedTopLevel_ = topLevel;
    if (topLevel != this) topLevel->installEventFilter(this);
}

// Replaces an earlier host window, if there is one. Every failure, be it a zero id, no display, or
// a window Qt cannot wrap, falls through to closing the session; only a container with a native
// window goes on to syncing.
void LinuxWebViewContainer::embedHostWindow(qulonglong windowId) {
    releaseHostWindow();
    if (windowId != 0 && x_->display != nullptr) {
        foreignWindow_ = QWindow::fromWinId(static_cast<WId>(windowId));
        if (foreignWindow_) {
            QWidget* container = QWidget::createWindowContainer(foreignWindow_, this);
            windowContainer_ = container;
            container->setAttribute(Qt::WA_NativeWindow);
            container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            container->setMinimumSize(1, 1);
            container->setFocusPolicy(Qt::StrongFocus);
            container->installEventFilter(this);
            layout()->addWidget(container);
            layout()->activate();
        }
    }
    // Asking for winId() makes Qt create the native window now. syncEmbedding later compares that
    // id with the host window's X parent.
    if (windowContainer_ && windowContainer_->winId() != 0) {
        watchHostWindowGeometry(static_cast<unsigned long>(windowId));
        setFocusProxy(windowContainer_);
        scheduleSync();
        return;
    }
    session_.close();
}

// Can run at any time and as often as wanted: each step acts only on a difference from the
// recorded state, and a step whose condition is not met yet waits for a later sync.
void LinuxWebViewContainer::syncEmbedding() {
    watchTopLevelWindow();
    const unsigned long window = session_.windowId();
    if (!windowContainer_ || !foreignWindow_ || x_->display == nullptr || window == 0) return;
    const ScopedXErrorIgnore ignoreErrors;

    if (windowContainer_->isVisible()) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // The X server is asked for the real parent, since Qt reparents over its own connection
        // and the move may not have taken effect. Until it has, nothing is announced, and the
        // ReparentNotify schedules another try. A new parent is announced afresh, and clearing the
        // sent flags makes activation and focus follow again.
        if (XQueryTree(x_->display, window, &root, &parent, &children, &count) != 0) {
            if (children != nullptr) XFree(children);
            if (parent != root && parent == windowContainer_->internalWinId() && parent != x_->embedder) {
                x_->embedder = parent;
                sendXEmbedMessage(window, kEmbeddedNotify, 0, static_cast<long>(parent));
                activeSent_ = false;
                focusSent_ = false;
            }
        }
    }

    const bool shown = windowContainer_->isVisible() && x_->embedder != 0;
    if (shown && visibilityConfirmed_) syncHostGeometry(window);

    if (shown != visibleSent_) {
        // In the X server's pixels, which is what the host's window is sized in.
        const std::uint64_t id = session_.setVisibility(shown, nativeContainerSize());
        // An id of 0 leaves the recorded state as it was, so the next sync asks again. Otherwise
        // confirmation is withdrawn until onCommandFinished sees this very id, which holds back
        // geometry, activation and focus.
        if (id != 0) {
            visibleSent_ = shown;
            visibilityConfirmed_ = false;
            visibilityRequest_ = id;
        }
    }

    bool active = false;
    bool focused = false;
    if (shown && visibilityConfirmed_ && watchedTopLevel_ && watchedTopLevel_->isActiveWindow()) {
        active = true;
        focused = windowContainer_->hasFocus() || QGuiApplication::focusWindow() == foreignWindow_;
    }
    // Focus is taken away before deactivation and given after activation. When an active, focused
    // window loses activation, the host gets kFocusOut and then kWindowDeactivate; on return it
    // gets kWindowActivate and then kFocusIn.
    if (!focused && focusSent_) sendXEmbedMessage(window, kFocusOut, 0, 0);
    if (active != activeSent_) sendXEmbedMessage(window, active ? kWindowActivate : kWindowDeactivate, 0, 0);
    if (focused && !focusSent_) sendXEmbedMessage(window, kFocusIn, static_cast<long>(focusDetail_), 0);
    activeSent_ = active;
    focusSent_ = focused;
}

// The window container's size in the X server's pixels. Qt's widget sizes
// are device-independent: on a scaled screen the native window, which the
// host's window must fill, is larger than width() by height().
QSize LinuxWebViewContainer::nativeContainerSize() const {
    XWindowAttributes attributes;
    // The server's own figure is preferred. If it cannot be had, the size is computed: 801 by 601
    // at a ratio of 1.5 gives 1201.5 by 901.5, rounded to 1202 by 902. The caller must be ignoring
    // X errors, as the window may be gone.
    if (x_->embedder != 0 && XGetWindowAttributes(x_->display, x_->embedder, &attributes) != 0)
        return QSize(attributes.width, attributes.height);
    const qreal ratio = windowContainer_->devicePixelRatioF();
    return QSize(qRound(windowContainer_->width() * ratio), qRound(windowContainer_->height() * ratio));
}

// The host window fills the window container and is mapped.
void LinuxWebViewContainer::syncHostGeometry(unsigned long window) {
    const QSize size = nativeContainerSize();
    // An empty widget can still have a native window of some size, so a width of 0 stands for "do
    // not resize" and the check below skips the request.
    const int width = windowContainer_->width() > 0 && windowContainer_->height() > 0 ? size.width() : 0;
    const int height = size.height();
    XWindowAttributes attributes;
    // Comparing first is what ends the cycle: a resize causes a ConfigureNotify, which schedules a
    // sync, which then finds the size matching and sends nothing.
    if (width > 0 && height > 0 && XGetWindowAttributes(x_->display, window, &attributes) != 0 &&
        (attributes.x != 0 || attributes.y != 0 || attributes.width != width || attributes.height != height)) {
        XMoveResizeWindow(x_->display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(x_->display, False);
    }
    // A window that is mapped below an unmapped ancestor reports IsUnviewable, not IsUnmapped, and
    // needs no second map request.
    if (XGetWindowAttributes(x_->display, window, &attributes) != 0 && attributes.map_state == IsUnmapped) {
        XMapWindow(x_->display, window);
        XSync(x_->display, False);
    }
}

void LinuxWebViewContainer::sendXEmbedMessage(unsigned long window, long message, long detail, long data1) {
    if (window == 0 || x_->display == nullptr) return;
    const ScopedXErrorIgnore ignoreErrors;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x_->xembed;
    event.xclient.format = 32;
    // The XEmbed layout of the five values: time, message, detail and two data fields, of which
    // the last stays 0 here.
    event.xclient.data.l[0] = static_cast<long>(QX11Info::appTime());
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = data1;
    event.xclient.data.l[4] = 0;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the host, whatever events it has selected.
    XSendEvent(x_->display, window, False, NoEventMask, &event);
    // A round trip, so that an error about a vanished window arrives while
    // it is ignored.
    XSync(x_->display, False);
}

bool LinuxWebViewContainer::eventFilter(QObject* watched, QEvent* event) {
    if (isSyncEvent(event->type())) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // XEmbed's detail for a focus-in: 1 enters at the first focusable element, 2 at the
            // last and 0 keeps the current one. It is stored because the message goes out in a
            // later sync, when the Qt event no longer exists.
            focusDetail_ = reason == Qt::TabFocusReason ? 1 : reason == Qt::BacktabFocusReason ? 2 : 0;
        }
        scheduleSync();
    }
    // The events are only observed here, so the watched widgets still receive them.
    return QObject::eventFilter(watched, event);
}

bool LinuxWebViewContainer::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
    if (eventType != "xcb_generic_event_t" || !windowContainer_ || !foreignWindow_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const unsigned long window = session_.windowId();
    // The top bit marks events made with SendEvent, as XEmbed messages are. A client message then
    // arrives as 161, and masking gives 161 - 128 = 33.
    switch (event->response_type & 0x7f) {
        case kMapNotify:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window) scheduleSync();
            return false;
        case kReparentNotify:
            if (reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window) scheduleSync();
            return false;
        case kConfigureNotify: {
            const auto configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            if (configured == window || configured == windowContainer_->internalWinId()) scheduleSync();
            return false;
        }
        case kClientMessage: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // Atoms are shared by the whole X server, so the one interned on the private
            // connection can be compared with an event from Qt's. Messages for other windows, or
            // before an embedder is announced, are left to Qt.
            if (client->format != 32 || client->type != x_->xembed || x_->embedder == 0 ||
                client->window != x_->embedder)
                return false;
            const long xembed = static_cast<long>(client->data.data32[1]);
            if (xembed == kRequestFocus) {
                // The page gets the focus on request only while its top-level window is active, so
                // it cannot pull the focus over from another window.
                if (!windowContainer_->isVisible() || !watchedTopLevel_ || !watchedTopLevel_->isActiveWindow())
                    return false;
                windowContainer_->setFocus(Qt::OtherFocusReason);
                foreignWindow_->requestActivate();
                scheduleSync();
                return true;
            }
            if (xembed == kFocusNext || xembed == kFocusPrev) {
                moveFocusOutOfPage(xembed == kFocusNext);
                scheduleSync();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// The page hands the focus on: to the nearest widget before or after the
// container in the focus chain that takes focus by Tab. (The chain's own
// next step would stay inside: the container's focus proxy is the page.)
void LinuxWebViewContainer::moveFocusOutOfPage(bool forward) {
    for (QWidget* widget = forward ? nextInFocusChain() : previousInFocusChain(); widget != nullptr && widget != this;
         widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain()) {
        // Widgets inside the container would lead back to the page, and one with a focus proxy
        // would pass the focus to some other widget. The chain is a ring, so the loop ends on
        // reaching the container again, and the focus then stays where it is.
        if (isAncestorOf(widget) || widget->focusProxy() != nullptr) continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window()) && widget->isEnabled()) {
            widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void LinuxWebViewContainer::onCommandFinished(qulonglong id, bool success, const QString&) {
    // Only the answer to the latest visibility request counts. If a show with id 7 is followed by
    // a hide with id 9, the answer to 7 merely schedules a sync. The zero check covers the time
    // after a release, when no request is open.
    if (id == visibilityRequest_ && visibilityRequest_ != 0) {
        if (!success) {
            session_.close();
            return;
        }
        // A confirmed hide yields false here, so only a confirmed show opens the way for geometry
        // and focus. Clearing the sent flags makes the next sync tell the host about activation
        // and focus anew.
        visibilityConfirmed_ = visibleSent_;
        activeSent_ = false;
        focusSent_ = false;
    }
    scheduleSync();
}

// May be called repeatedly, and with nothing embedded: the state is simply reset and each pointer
// is checked before use.
void LinuxWebViewContainer::releaseHostWindow() {
    visibilityRequest_ = 0;
    activeSent_ = false;
    focusSent_ = false;
    visibleSent_ = false;
    visibilityConfirmed_ = false;
    x_->embedder = 0;
    setFocusProxy(nullptr);
    // The host's window is detached first, because X destroys the children of a destroyed window
    // along with it. The container owns the wrapped QWindow and may delete it too, hence the
    // renewed check before the last delete.
    if (foreignWindow_) foreignWindow_->setParent(nullptr);
    if (windowContainer_) delete windowContainer_.data();
    if (foreignWindow_) delete foreignWindow_.data();
    windowContainer_.clear();
    foreignWindow_.clear();
}

}  // namespace client_ui::webview
