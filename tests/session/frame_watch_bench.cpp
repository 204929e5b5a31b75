// What the GUI road's benchmark (tests/session/gui_road.sh --bench) reads
// off the X servers, through XDamage:
//
//   orvo_frame_watch first DISPLAY RRGGBB TIMEOUT_MS
//       prints "watching" once it watches, waits until at least 64 pixels of
//       the colour show on DISPLAY's screen and prints
//       "first_colour_ns=<CLOCK_REALTIME ns>" (exit 1 on time-out), so that
//       a script can set it beside the time of a click;
//   orvo_frame_watch rate DRAW_DISPLAY WATCH_DISPLAY WINDOW SECONDS FPS
//       draws FPS changes a second in a square at the top right of
//       DRAW_DISPLAY (the controlled desktop) for SECONDS and counts the
//       frames drawn there and the frames presented in WINDOW (an X window
//       id) of WATCH_DISPLAY: "drawn=N presented=M seconds=S".

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    Display* display = nullptr;
    int damageEvent = 0;
    Damage damage = 0;

    bool open(const char* name, Window window, int level) {
        display = XOpenDisplay(name);
        int error = 0;
        if (!display || !XDamageQueryExtension(display, &damageEvent, &error)) return false;
        damage = XDamageCreate(display, window ? window : DefaultRootWindow(display), level);
        XSync(display, False);
        return true;
    }
    // Waits up to `ms` for an event; false on time-out.
    bool next(XEvent& event, int ms) {
        if (XPending(display) == 0) {
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            if (poll(&wait, 1, ms) <= 0) return false;
        }
        XNextEvent(display, &event);
        return true;
    }
};

long long realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int countColour(Display* display, const XRectangle& area, unsigned long colour) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.width, area.height, AllPlanes,
                              ZPixmap);
    if (!image) return 0;
    int count = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) count += (XGetPixel(image, x, y) & 0xffffff) == colour;
    }
    XDestroyImage(image);
    return count;
}

int firstColour(const char* name, unsigned long colour, int timeoutMs) {
    Watch watch;
    if (!watch.open(name, 0, XDamageReportRawRectangles)) return 2;
    std::printf("watching\n");
    std::fflush(stdout);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    XEvent event;
    while (Clock::now() < deadline) {
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (!watch.next(event, left)) break;
        if (event.type != watch.damageEvent + XDamageNotify) continue;
        const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (countColour(watch.display, notice.area, colour) >= 64) {
            std::printf("first_colour_ns=%lld\n", realtimeNs());
            return 0;
        }
    }
    std::printf("first_colour result=timed_out\n");
    return 1;
}

int rate(const char* drawName, const char* watchName, Window window, int seconds, int fps) {
    Watch drawn, presented;
    if (!drawn.open(drawName, 0, XDamageReportNonEmpty) || !presented.open(watchName, window, XDamageReportNonEmpty)) {
        return 2;
    }
    Display* painter = XOpenDisplay(drawName);
    if (!painter) return 2;
    const int screen = DefaultScreen(painter);
    const Window root = RootWindow(painter, screen);
    GC gc = XCreateGC(painter, root, 0, nullptr);
    XSetSubwindowMode(painter, gc, IncludeInferiors);
    const int size = 200;
    const int left = DisplayWidth(painter, screen) - size - 40;
    int drawnFrames = 0, presentedFrames = 0, change = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextDraw = start;
    XEvent event;
    // Each notification is one frame: the damage is taken away at once, so
    // the next change raises a new one.
    auto drain = [&](Watch& watch, int& frames) {
        while (XPending(watch.display)) {
            XNextEvent(watch.display, &event);
            if (event.type != watch.damageEvent + XDamageNotify) continue;
            XDamageSubtract(watch.display, watch.damage, None, None);
            ++frames;
        }
    };
    while (Clock::now() < end) {
        if (Clock::now() >= nextDraw) {
            XSetForeground(painter, gc, (change++ % 2) ? 0x2060c0 : 0xc06020);
            XFillRectangle(painter, root, gc, left, 40, size, size);
            XSync(painter, False);
            nextDraw += std::chrono::microseconds(1000000 / fps);
        }
        pollfd waits[2] = {{ConnectionNumber(drawn.display), POLLIN, 0},
                           {ConnectionNumber(presented.display), POLLIN, 0}};
        poll(waits, 2, 2);
        drain(drawn, drawnFrames);
        drain(presented, presentedFrames);
    }
    std::printf("drawn=%d presented=%d seconds=%d\n", drawnFrames, presentedFrames, seconds);
    XFreeGC(painter, gc);
    XCloseDisplay(painter);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "first" && argc == 5) {
        return firstColour(argv[2], std::strtoul(argv[3], nullptr, 16), std::atoi(argv[4]));
    }
    if (mode == "rate" && argc == 7) {
        return rate(argv[2], argv[3], std::strtoul(argv[4], nullptr, 0), std::atoi(argv[5]), std::atoi(argv[6]));
    }
    std::fprintf(stderr,
                 "usage: orvo_frame_watch first DISPLAY RRGGBB TIMEOUT_MS\n"
                 "       orvo_frame_watch rate DRAW_DISPLAY WATCH_DISPLAY WINDOW SECONDS FPS\n");
    return 2;
}
