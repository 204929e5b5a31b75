/*
 * Works over two X connections: the caller's display takes and drops the pointer grab, while a
 * private one receives raw motion. A socket notifier drains the private connection, and each
 * accepted event goes through per-axis remainders to the motion callback as whole pixels. The
 * grabbed flag gates the whole path, so events drained while it is false are discarded. Losing the
 * widget's surface ends the grab through an event filter. A separate function reads the primary
 * button directly from the server.
 */
#include "client_ui/shell/features/video_ui/input/video_x11_pointer_capture.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cmath>

// Xlib's macros (Status, None, Bool) clash with Qt's names: after Qt.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace client_ui::video_ui::input {
namespace {

constexpr double kMaxDelivery = 32768.0;
constexpr int kGenericEvent = 35;

// Splits an accumulated sum into the whole pixels to deliver (truncated
// toward zero) and keeps the fraction.
// Selects raw motion of every device on the root window, or nothing.
bool selectRawMotion(Display* display, bool on) {
    // XI_RawMotion is 17, so its bit falls in the third byte (17 / 8 = 2) and three bytes suffice.
    // Left all zero, the mask cancels the selection.
    unsigned char bits[3] = {0, 0, 0};
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask;
    mask.deviceid = XIAllDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

// Clamping first keeps the cast within int range; anything beyond the limit is dropped. For
// example, 2.75 returns 2 and leaves 0.75, and -1.5 returns -1 and leaves -0.5.
int takeWhole(double& residual) {
    residual = std::clamp(residual, -kMaxDelivery, kMaxDelivery);
    const double whole = std::trunc(residual);
    residual -= whole;
    return static_cast<int>(whole);
}

}  // namespace

VideoX11PointerCapture::VideoX11PointerCapture(Display* display, unsigned long window, QWidget* widget,
                                               MotionCallback onMotion)
    : display_(display), window_(window), onMotion_(std::move(onMotion)), widget_(widget) {
    if (!display || !widget || window == 0) return;
    Display* own = XOpenDisplay(DisplayString(display));
    if (!own) return;
    int event = 0;
    int error = 0;
    // Passes in the version wanted, 2.1, and is overwritten with what the server supports. From
    // 2.1 on, raw events keep arriving while another client holds a grab, as the caller's
    // connection does here.
    int major = 2;
    int minor = 1;
    const bool hasXi = XQueryExtension(own, "XInputExtension", &xinputOpcode_, &event, &error) &&
                       XIQueryVersion(own, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
    // The selection is tried once here, and then made only while the grab
    // is held: unselected, the pointer's every move elsewhere does not wake
    // the GUI thread for events that would be dropped.
    if (!hasXi || !selectRawMotion(own, true) || !selectRawMotion(own, false)) {
        XCloseDisplay(own);
        return;
    }
    XFlush(own);
    privateDisplay_ = own;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(own), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, widget, [this] { drainRawEvents(); });
    widget->installEventFilter(this);
}

// The grab is released while both connections are still open, and the notifier goes before the
// connection whose descriptor it watches.
VideoX11PointerCapture::~VideoX11PointerCapture() {
    release();
    if (widget_) widget_->removeEventFilter(this);
    notifier_.reset();
    if (privateDisplay_) XCloseDisplay(privateDisplay_);
    onMotion_ = nullptr;
}

bool VideoX11PointerCapture::grab() {
    if (!privateDisplay_ || !widget_ || !widget_->isVisible()) return false;
    if (static_cast<unsigned long>(widget_->effectiveWinId()) != window_) return false;
    if (grabbed_) return true;
    if (!XIGetClientPointer(display_, window_, &clientPointer_)) return false;
    // Motion queued before the grab is not the user's move into capture.
    selectRawMotion(privateDisplay_, true);
    // Waits until the server has handled the selection and pulls pending events into the local
    // queue. The drain then discards them because the grabbed flag is still false.
    XSync(privateDisplay_, False);
    drainRawEvents();
    QWidget* top = widget_->window();
    const Window confine = top ? static_cast<Window>(top->effectiveWinId()) : None;
    // The pointer is confined to the top-level window, not just the render surface.
    const int result = XGrabPointer(display_, window_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, confine, None, CurrentTime);
    if (result != GrabSuccess) {
        clientPointer_ = -1;
        selectRawMotion(privateDisplay_, false);
        XFlush(privateDisplay_);
        return false;
    }
    XFlush(display_);
    grabbed_ = true;
    return true;
}

bool VideoX11PointerCapture::release() {
    if (!grabbed_) return true;
    grabbed_ = false;
    clientPointer_ = -1;
    // Dropping the fractions keeps leftover motion from leaking into the next grab.
    residualX_ = 0;
    residualY_ = 0;
    selectRawMotion(privateDisplay_, false);
    XFlush(privateDisplay_);
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return true;
}

// Two moves of 0.6 deliver nothing, then 1, with about 0.2 carried over.
void VideoX11PointerCapture::accumulate(double dx, double dy) {
    residualX_ += dx;
    residualY_ += dy;
    const int wholeX = takeWhole(residualX_);
    const int wholeY = takeWhole(residualY_);
    if ((wholeX != 0 || wholeY != 0) && onMotion_) onMotion_(wholeX, wholeY);
}

void VideoX11PointerCapture::drainRawEvents() {
    if (!privateDisplay_) return;
    while (XPending(privateDisplay_) > 0) {
        XEvent event;
        XNextEvent(privateDisplay_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != kGenericEvent || cookie->extension != xinputOpcode_ || cookie->evtype != XI_RawMotion ||
            !XGetEventData(privateDisplay_, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        // All devices are selected, so one movement can be reported for both a physical device and
        // its master; matching the client pointer counts it once.
        if (grabbed_ && raw->deviceid == clientPointer_) {
            double dx = 0;
            double dy = 0;
            const double* value = raw->raw_values;
            // Values are packed: only axes set in the mask have one, so the value pointer advances
            // on set bits alone. With bits 1 and 3 set, the first value is dy and the second is
            // skipped.
            for (int bit = 0; bit < raw->valuators.mask_len * 8; ++bit) {
                if (!XIMaskIsSet(raw->valuators.mask, bit)) continue;
                if (bit == 0) dx += *value;
                if (bit == 1) dy += *value;
                ++value;
            }
            accumulate(dx, dy);
        }
        XFreeEventData(privateDisplay_, cookie);
    }
}

bool VideoX11PointerCapture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_.data()) {
        const QEvent::Type type = event->type();
        const bool surfaceGoing =
            type == QEvent::PlatformSurface && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
        if (type == QEvent::Destroy || type == QEvent::Hide || type == QEvent::WinIdChange || surfaceGoing) release();
    }
    // The event is never consumed, so the widget still handles it.
    return false;
}

uint16_t queryPrimaryButtonState(Display* display) {
    if (!display) return 0;
    unsigned char map[256];
    const int count = XGetPointerMapping(display, map, 256);
    if (count < 1 || map[0] < 1 || map[0] > 5) return 0;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask)) return 0;
    // The pointer state carries logical buttons, so the first physical button is translated
    // through the map. With a left-handed map, map[0] is 3 and Button3Mask is tested. The state
    // has masks for five buttons only, hence the range check above.
    const unsigned int buttonMask = Button1Mask << (map[0] - 1);
    return static_cast<uint16_t>(0x100 + ((mask & buttonMask) ? 1 : 0));
}

}  // namespace client_ui::video_ui::input
