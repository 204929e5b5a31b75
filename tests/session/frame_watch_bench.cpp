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
//       id) of WATCH_DISPLAY: "drawn=N presented=M seconds=S";
//   orvo_frame_watch key-to-window DISPLAY KEYSYM NAME TIMEOUT_MS
//       presses and releases KEYSYM through XTest (into the focused window)
//       and prints "key_to_window_ms=<ms>" once a viewable window titled
//       NAME (_NET_WM_NAME or WM_NAME) exists, looked for every 2 ms; the
//       client road's sign-in benchmark (tests/client/client_road.sh --bench);
//   orvo_frame_watch map DISPLAY WIDTH HEIGHT
//       maps a plain top-level window of that size and prints
//       "map_ms=<ms>" from its map request to its first Expose (what the
//       window system alone costs a window);
//   orvo_frame_watch exec-to-window DISPLAY TITLES TIMEOUT_MS SIGNAL COMMAND...
//       starts COMMAND (its output goes to this program's stderr) and
//       prints, from its exec, "first_window_ms=<ms>" once any top-level
//       window of its process (_NET_WM_PID) is viewable and then
//       "window_ms=<ms> title=<title>" once one titled by one of TITLES
//       (separated by '|') is; then sends SIGNAL (a number) to COMMAND and
//       waits for it to end (exit 1 on time-out, COMMAND killed). The map
//       is seen as it happens: the root's and each new top-level's
//       structure events, not a search every few milliseconds. The client
//       road's window-open benchmark (tests/client/client_road.sh --bench).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

std::string windowTitle(Display* display, Window window) {
    static const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Whether a viewable window below `window` (itself included) has `title`.
bool viewableTitled(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    if (windowTitle(display, window) == title) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) found = viewableTitled(display, children[i], title);
    if (children) XFree(children);
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows go away while the tree is walked

int keyToWindow(const char* name, const char* keysym, const char* title, int timeoutMs) {
    Display* display = XOpenDisplay(name);
    if (!display) return 2;
    XSetErrorHandler(ignoreErrors);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    if (code == 0) return 2;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    const auto pressed = Clock::now();
    const auto deadline = pressed + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (viewableTitled(display, DefaultRootWindow(display), title)) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
            std::printf("key_to_window_ms=%.1f\n", ms);
            XCloseDisplay(display);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("key_to_window result=timed_out\n");
    XCloseDisplay(display);
    return 1;
}

int mapTime(const char* name, int width, int height) {
    Display* display = XOpenDisplay(name);
    if (!display) return 2;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask);
    XStoreName(display, window, "orvo-map-peer");
    XSync(display, False);
    const auto requested = Clock::now();
    XMapWindow(display, window);
    XFlush(display);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - requested).count();
    std::printf("map_ms=%.1f\n", ms);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

// The top-level windows a started program may map, watched through the
// root's SubstructureNotify (their creation) and their own StructureNotify
// and PropertyChange (their map, reparenting and title).
class ExecWatch {
public:
    ExecWatch(Display* display, std::vector<std::string> titles) : display_(display), titles_(std::move(titles)) {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }

    // Takes in one event; afterwards firstMs()/windowMs() tell what is seen.
    void take(const XEvent& event, pid_t pid, double sinceExecMs) {
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_) &&
            !event.xcreatewindow.override_redirect) {
            windows_.push_back(event.xcreatewindow.window);
            XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
        }
        if (event.type != CreateNotify && event.type != MapNotify && event.type != PropertyNotify &&
            event.type != ReparentNotify) {
            return;
        }
        for (Window window : windows_) look(window, pid, sinceExecMs);
    }

    double firstMs() const { return firstMs_; }
    double windowMs() const { return windowMs_; }
    const std::string& title() const { return title_; }

private:
    void look(Window window, pid_t pid, double sinceExecMs) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return;
        if (firstMs_ < 0 && windowPid(window) == pid) firstMs_ = sinceExecMs;
        if (windowMs_ >= 0) return;
        const std::string title = windowTitle(display_, window);
        for (const auto& wanted : titles_) {
            if (title != wanted) continue;
            windowMs_ = sinceExecMs;
            title_ = title;
            if (firstMs_ < 0) firstMs_ = sinceExecMs;
        }
    }

    pid_t windowPid(Window window) const {
        static const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32 && count == 1) {
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) XFree(data);
        return pid;
    }

    Display* display_;
    std::vector<std::string> titles_;
    std::vector<Window> windows_;
    double firstMs_ = -1;
    double windowMs_ = -1;
    std::string title_;
};

std::vector<std::string> splitTitles(const std::string& titles) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= titles.size()) {
        const std::size_t end = std::min(titles.find('|', begin), titles.size());
        if (end > begin) parts.push_back(titles.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Ends `pid` with `signal`, and with SIGKILL when it is still there after
// 20 s; true when it ended on the signal.
bool endProgram(pid_t pid, int signal) {
    kill(pid, signal);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

int execToWindow(const char* name, const char* titles, int timeoutMs, int signal, char** command) {
    Display* display = XOpenDisplay(name);
    if (!display) return 2;
    XSetErrorHandler(ignoreErrors);
    ExecWatch watch(display, splitTitles(titles));
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    const auto sinceExec = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
    const auto deadline = started + std::chrono::milliseconds(timeoutMs);
    XEvent event;
    bool firstPrinted = false;
    while (watch.windowMs() < 0 && Clock::now() < deadline) {
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0 && poll(&wait, 1, std::max(left, 1)) <= 0) continue;
        XNextEvent(display, &event);
        watch.take(event, pid, sinceExec());
        if (!firstPrinted && watch.firstMs() >= 0) {
            std::printf("first_window_ms=%.1f\n", watch.firstMs());
            std::fflush(stdout);
            firstPrinted = true;
        }
    }
    XCloseDisplay(display);
    if (watch.windowMs() < 0) {
        std::printf("window result=timed_out\n");
        endProgram(pid, SIGKILL);
        return 1;
    }
    std::printf("window_ms=%.1f title=%s\n", watch.windowMs(), watch.title().c_str());
    std::fflush(stdout);
    return endProgram(pid, signal) ? 0 : 1;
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
    if (mode == "key-to-window" && argc == 6) return keyToWindow(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (mode == "map" && argc == 5) return mapTime(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "exec-to-window" && argc >= 7) {
        return execToWindow(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv + 6);
    }
    std::fprintf(stderr,
                 "usage: orvo_frame_watch first DISPLAY RRGGBB TIMEOUT_MS\n"
                 "       orvo_frame_watch rate DRAW_DISPLAY WATCH_DISPLAY WINDOW SECONDS FPS\n"
                 "       orvo_frame_watch key-to-window DISPLAY KEYSYM NAME TIMEOUT_MS\n"
                 "       orvo_frame_watch map DISPLAY WIDTH HEIGHT\n"
                 "       orvo_frame_watch exec-to-window DISPLAY TITLES TIMEOUT_MS SIGNAL COMMAND...\n");
    return 2;
}
