// What screens_road.sh --key-bench reads off the X servers: keys typed on one
// display, each timed until XDamage sees the other display change.
//
//   orvo_video_ui_key_bench [--inject xdotool|xtest] TYPE_DISPLAY WATCH_DISPLAY KEYS
//
// xdotool (the default) starts a process per key, as a user's tool would;
// its start until the press is part of every figure. xtest
// fakes the same press and release in-process through XTest (the call
// xdotool makes), so only what lies behind the X server is timed, as the
// headless controller's figure times only what lies behind its presenter.
// With xtest, the X server's own part of each key is timed too: from the
// fake press until the server hands the press out to its clients (an XI2
// raw key press selected on TYPE_DISPLAY's root, which comes whoever holds
// the keyboard grab). A user's key pays that part before any program sees
// it, and the headless controller's key, handed to its presenter, does not.
// Types "a" and BackSpace in turn (the terminal that takes them stays as it
// was), KEYS keys, waiting 30 ms after each change so that the echo settles.
// Prints "MEAN MEDIAN P90" (milliseconds per key), with xtest followed by
// the median of the X server's part, on standard output, the missed keys
// (no change within 2 s, counted at 2 s) on standard error; exit 1 when the
// displays cannot be opened or every key was missed.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Damage on a display's root window since the last reset.
class DamageWatch {
public:
    explicit DamageWatch(const char* name) : display_(XOpenDisplay(name)) {
        int error = 0;
        if (!display_ || !XDamageQueryExtension(display_, &eventBase_, &error)) return;
        damage_ = XDamageCreate(display_, DefaultRootWindow(display_), XDamageReportNonEmpty);
        XSync(display_, False);
    }
    ~DamageWatch() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return damage_ != 0; }
    void reset() {
        XSync(display_, False);
        drain();
    }
    bool wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (drain()) return true;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 1);
        }
        return false;
    }

private:
    bool drain() {
        bool damaged = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == eventBase_ + XDamageNotify) damaged = true;
        }
        if (damaged) XDamageSubtract(display_, damage_, None, None);
        XFlush(display_);
        return damaged;
    }

    Display* display_;
    int eventBase_ = 0;
    Damage damage_ = 0;
};

// When a display hands out key presses: XI2 raw presses of the master
// keyboards, selected on the root window of a connection of its own.
class PressWatch {
public:
    explicit PressWatch(const char* name) : display_(XOpenDisplay(name)) {
        int event = 0, error = 0, major = 2, minor = 2;
        if (!display_ || !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success) {
            return;
        }
        unsigned char bits[XIMaskLen(XI_RawKeyPress)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        ok_ = XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1) == Success;
        XSync(display_, False);
    }
    ~PressWatch() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return ok_; }
    void reset() {
        XSync(display_, False);
        takePress();
    }
    // The first press since the last reset, waited for until `limit`. The
    // watcher sleeps until then, as every client of the server does: its
    // wake-up comes at the same time as the session window's own, and a
    // spinning watcher would take a processor from the server and the
    // window on a loaded machine.
    bool waitPress(Clock::time_point limit) {
        while (!takePress()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
        return true;
    }

private:
    bool takePress() {
        bool pressed = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            pressed = pressed || (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_ &&
                                  event.xcookie.evtype == XI_RawKeyPress);
        }
        return pressed;
    }

    Display* display_;
    int opcode_ = 0;
    bool ok_ = false;
};

// Presses and releases "a" (forward) or BackSpace on a display; returns the
// process to reap once the change was seen (0: none), or -1 on failure.
using TypeKey = std::function<pid_t(bool forward)>;

// xdotool is not waited for before the watch starts: after the press it
// sleeps its key delay, releases, sleeps again and closes its display, and
// all of that would count as the key's way otherwise.
TypeKey xdotoolKeys(const std::string& display) {
    return [env = "DISPLAY=" + display](bool forward) -> pid_t {
        const char* argv[] = {"env", env.c_str(), "xdotool", "key", forward ? "a" : "BackSpace", nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "env", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
        return pid;
    };
}

// The connection stays open for the whole run (the caller's display).
TypeKey xtestKeys(Display* display) {
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    const KeyCode backspace = XKeysymToKeycode(display, XK_BackSpace);
    return [display, a, backspace](bool forward) -> pid_t {
        const KeyCode key = forward ? a : backspace;
        const bool sent = XTestFakeKeyEvent(display, key, True, CurrentTime) &&
                          XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        return sent ? 0 : -1;
    };
}

// The value below which `share` of the sorted samples lie (nearest rank).
double percentile(const std::vector<double>& sorted, double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    std::string inject = "xdotool";
    if (argc == 6 && std::strcmp(argv[1], "--inject") == 0) {
        inject = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 4 || (inject != "xdotool" && inject != "xtest")) {
        std::fprintf(stderr, "usage: %s [--inject xdotool|xtest] TYPE_DISPLAY WATCH_DISPLAY KEYS\n", argv[0]);
        return 2;
    }
    const std::string typed = argv[1];
    DamageWatch watch(argv[2]);
    const int keys = std::atoi(argv[3]);
    if (!watch.ok() || keys <= 0) return 1;
    Display* typing = nullptr;
    TypeKey press = xdotoolKeys(typed);
    std::unique_ptr<PressWatch> handedOut;
    if (inject == "xtest") {
        int event = 0, error = 0, major = 0, minor = 0;
        typing = XOpenDisplay(typed.c_str());
        if (!typing || !XTestQueryExtension(typing, &event, &error, &major, &minor)) return 1;
        press = xtestKeys(typing);
        handedOut = std::make_unique<PressWatch>(typed.c_str());
        if (!handedOut->ok()) return 1;
    }
    std::vector<double> samplesMs;
    std::vector<double> serverMs;
    int missed = 0;
    for (int i = 0; i < keys; ++i) {
        watch.reset();
        if (handedOut) handedOut->reset();
        const auto start = Clock::now();
        const pid_t child = press(i % 2 == 0);
        // The press is handed out long before the far display changes:
        // waiting for it first takes nothing from the key's own figure.
        if (handedOut && child >= 0 && handedOut->waitPress(start + std::chrono::seconds(2))) {
            serverMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const bool seen = child >= 0 && watch.wait(std::chrono::seconds(2));
        if (!seen) ++missed;
        samplesMs.push_back(seen ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : 2000.0);
        if (child > 0) ::waitpid(child, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (typing) XCloseDisplay(typing);
    std::fprintf(stderr, "missed=%d\n", missed);
    if (missed == keys) return 1;
    double totalMs = 0;
    for (double sample : samplesMs) totalMs += sample;
    std::sort(samplesMs.begin(), samplesMs.end());
    std::printf("%.3f %.3f %.3f", totalMs / keys, percentile(samplesMs, 0.5), percentile(samplesMs, 0.9));
    if (handedOut) {
        if (serverMs.empty()) return 1;
        std::sort(serverMs.begin(), serverMs.end());
        std::printf(" %.3f", percentile(serverMs, 0.5));
    }
    std::printf("\n");
    return 0;
}
