// The X11 side of BasicMainWindow: the window-manager move and resize
// request and the XRandR monitor that holds a window.
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

#include "client_ui/uikit/widgets/windows/native_move_resize_context.h"
#include "platform/xrandr_monitors.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>

namespace ui_kit {
namespace {

// Whether the window manager has the window minimised (ICCCM's WM_STATE
// is IconicState).
bool iconicForWindowManager(Display* display, Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, wmState, 0, 1, False, wmState, &type, &format, &items, &left, &data) !=
        Success) {
        return false;
    }
    const bool iconic = data != nullptr && format == 32 && items == 1 &&
                        *reinterpret_cast<const unsigned long*>(data) == IconicState;
    if (data != nullptr) XFree(data);
    return iconic;
}

QRect deviceRect(const QScreen* screen) {
    const QRect g = screen->geometry();
    const qreal r = screen->devicePixelRatio();
    return QRect(qRound(g.x() * r), qRound(g.y() * r), qRound(g.width() * r), qRound(g.height() * r));
}

}  // namespace

bool beginSystemMoveResize(QWindow* window, Qt::Edges edges, NativeMoveResizeContext* context,
                           const QMouseEvent* press) {
    if (window == nullptr) return false;
    Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    if (display == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return edges ? window->startSystemResize(edges) : window->startSystemMove();
    }
    const int direction = moveResizeDirection(edges);
    const ::Window root = DefaultRootWindow(display);
    ::Window rootReturn = 0;
    ::Window childReturn = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY, &mask)) return false;

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window->winId();
    message.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = rootX;
    message.xclient.data.l[1] = rootY;
    message.xclient.data.l[2] = direction;
    message.xclient.data.l[3] = 1;  // button 1
    message.xclient.data.l[4] = 1;  // source: a normal application

    // Without a way to see the gesture's end the window could not tell when
    // the window manager lets go, so an untracked gesture is never started.
    if (context == nullptr || !context->beginMoveResize(press, direction)) return false;
    if (QWidget* grabber = QWidget::keyboardGrabber()) {
        if (grabber->window()->winId() == window->winId()) grabber->releaseKeyboard();
    }
    XUngrabPointer(display, CurrentTime);
    const Status sent = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
    return sent != 0;
}

void BasicMainWindow::bringBackFromMinimised() {
    if (isMinimized()) isMaximized() ? showMaximized() : showNormal();
    Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
    if (display == nullptr || !iconicForWindowManager(display, static_cast<Window>(winId()))) return;
    // Qt may not have heard of the minimise yet, and its restore of a
    // window it believes shown does nothing: mapping the window is the
    // restore every window manager takes.
    XMapWindow(display, static_cast<Window>(winId()));
    XFlush(display);
}

QScreen* BasicMainWindow::recoveryScreen() const {
    const QRect frame = frameGeometry();
    const QPoint centre((frame.left() + frame.right()) / 2, (frame.top() + frame.bottom()) / 2);
    QScreen* candidate = QGuiApplication::screenAt(centre);
    if (candidate == nullptr && windowHandle() != nullptr) candidate = windowHandle()->screen();

    platform::WindowMonitorGeometry monitor;
    if (windowHandle() != nullptr && platform::findWindowMonitor(static_cast<unsigned long>(winId()), monitor)) {
        const QRect monitorRect(monitor.x, monitor.y, monitor.width, monitor.height);
        QScreen* sizeMatch = nullptr;
        bool ambiguous = false;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect device = deviceRect(screen);
            if (device == monitorRect) return screen;
            if (device.size() == monitorRect.size()) {
                if (sizeMatch != nullptr) {
                    ambiguous = true;
                    break;
                }
                sizeMatch = screen;
            }
        }
        if (!ambiguous && sizeMatch != nullptr) return sizeMatch;
    }
    return candidate != nullptr ? candidate : QGuiApplication::primaryScreen();
}

}  // namespace ui_kit
