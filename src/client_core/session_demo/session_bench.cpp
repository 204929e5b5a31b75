// The whole road measured: how long a key takes from the controller until
// the controlled desktop (Xvfb :99, an xterm with focus) changes, seen
// through XDamage, beside the same key faked there by `xdotool key`; and
// how many screen changes per second reach the controller's render window
// beside the changes drawn on the desktop. Runs as the desktop's user inside
// tests/session/session_road.sh --bench (which installs it as "orvo", signs
// it in and hands it the demo's options), so every check stays on.
//
//   orvo [demo options] [--benchmark_...]
//
// Latency: ms per key (manual time), 40 keys, alternately "a" and
// BackSpace; the peers are `xdotool key` (a process per key) and the XTest
// call it makes, in-process. Frames: ms per frame at the controller (1 / received fps)
// beside ms per frame drawn on the desktop (25 per second), so the ratio is
// the share of drawn frames received.

// The client core's headers first: X11's macros (None, Success) break them.
#include "client_core/session_demo/render_window.h"
#include "client_core/session_demo/session_demo.h"
#include "tests/support/benchmark_pairs.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
using namespace std::chrono_literals;

constexpr int kKeys = 40;
constexpr int32_t kKeyA = 65;
constexpr int32_t kKeyBackspace = 8;
constexpr int kDrawnPerSecond = 25;
constexpr auto kFrameWindow = 4s;

session_demo::SessionDemo* gDemo = nullptr;
std::string gDesktop = ":99";
std::string gController = ":98";

// Damage on one display's root window (or a window): each wait returns once
// something was drawn after the last reset.
class DamageWatch {
public:
    DamageWatch(const std::string& displayName, Window window = 0) : display_(XOpenDisplay(displayName.c_str())) {
        if (!display_) return;
        int error = 0;
        XDamageQueryExtension(display_, &eventBase_, &error);
        damage_ = XDamageCreate(display_, window ? window : DefaultRootWindow(display_), XDamageReportNonEmpty);
        XSync(display_, False);
    }
    ~DamageWatch() {
        if (!display_) return;
        XDamageDestroy(display_, damage_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Forgets what was drawn so far.
    void reset() {
        XSync(display_, False);
        drain();
    }
    // True once damage arrived within `limit`.
    bool waitDamage(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (drain() > 0) return true;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 1);
        }
        return false;
    }
    // Damage events since the last call.
    int drain() {
        int events = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == eventBase_ + XDamageNotify) ++events;
        }
        if (events > 0) XDamageSubtract(display_, damage_, None, None);
        XFlush(display_);
        return events;
    }

private:
    Display* display_;
    int eventBase_ = 0;
    Damage damage_ = 0;
};

// Runs `argv` and waits for it; false when it failed.
bool runAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void measureKeys(benchmark::State& state, const std::function<void(bool forward)>& press) {
    DamageWatch desktop(gDesktop);
    if (!desktop.ok()) return state.SkipWithError("desktop display unavailable");
    int missed = 0;
    bool forward = true;
    std::vector<double> samplesMs;
    for (auto _ : state) {
        desktop.reset();
        const auto start = Clock::now();
        press(forward);
        forward = !forward;
        if (!desktop.waitDamage(2s)) ++missed;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samplesMs.push_back(seconds * 1e3);
        std::this_thread::sleep_for(30ms);  // the echo settles before the next key
    }
    state.counters["missed"] = missed;
    if (samplesMs.empty()) return;
    // The spread of single keys, beside the mean the time column shows.
    std::sort(samplesMs.begin(), samplesMs.end());
    const auto nearestRank = [&](double share) {
        const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samplesMs.size())));
        return samplesMs[std::clamp<std::size_t>(rank, 1, samplesMs.size()) - 1];
    };
    state.counters["p50_ms"] = nearestRank(0.5);
    state.counters["p90_ms"] = nearestRank(0.9);
}

void BM_KeyThroughSession(benchmark::State& state) {
    measureKeys(state, [](bool forward) { gDemo->pressKey(forward ? kKeyA : kKeyBackspace); });
}
BENCHMARK(BM_KeyThroughSession)->Iterations(kKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XdotoolKey(benchmark::State& state) {
    measureKeys(state, [](bool forward) {
        runAndWait({"env", "DISPLAY=" + gDesktop, "xdotool", "key", forward ? "a" : "BackSpace"});
    });
}
BENCHMARK(BM_XdotoolKey)->Iterations(kKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same key faked in-process through XTest, as xdotool does it, without
// a process start.
void BM_XTestKey(benchmark::State& state) {
    Display* display = XOpenDisplay(gDesktop.c_str());
    if (!display) return state.SkipWithError("desktop display unavailable");
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    const KeyCode backspace = XKeysymToKeycode(display, XK_BackSpace);
    measureKeys(state, [&](bool forward) {
        const KeyCode key = forward ? a : backspace;
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
    });
    XCloseDisplay(display);
}
BENCHMARK(BM_XTestKey)->Iterations(kKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

// A window on the desktop that changes colour kDrawnPerSecond times a second.
class Flasher {
public:
    explicit Flasher(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 1200, 300, 400, 300, 0, 0, 0);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Flasher() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    void flash(unsigned long colour) {
        XSetWindowBackground(display_, window_, colour);
        XClearWindow(display_, window_);
        XFlush(display_);
    }

private:
    Display* display_;
    Window window_ = 0;
};

// The render window's paints (controller side) per second while the desktop
// changes kDrawnPerSecond times a second.
void BM_FramesReceived(benchmark::State& state) {
    Flasher flasher(gDesktop);
    DamageWatch painted(gController, gDemo->renderWindow().surface()->windowId);
    if (!flasher.ok() || !painted.ok()) return state.SkipWithError("displays unavailable");
    for (auto _ : state) {
        painted.reset();
        int frames = 0;
        const auto start = Clock::now();
        for (int i = 0; Clock::now() - start < kFrameWindow; ++i) {
            flasher.flash(i % 2 ? 0x3366cc : 0xcc6633);
            const auto next = start + i * std::chrono::microseconds(1'000'000 / kDrawnPerSecond);
            while (Clock::now() < next) {
                frames += painted.drain();
                std::this_thread::sleep_for(1ms);
            }
        }
        frames += painted.drain();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double fps = frames / seconds;
        state.counters["received_fps"] = fps;
        state.SetIterationTime(fps > 0 ? 1.0 / fps : seconds);
    }
}
BENCHMARK(BM_FramesReceived)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FramesDrawn(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / kDrawnPerSecond);
    state.counters["drawn_fps"] = kDrawnPerSecond;
}
BENCHMARK(BM_FramesDrawn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The demo's options come first; everything from the first "--benchmark_"
// argument on belongs to the benchmark library.
int main(int argc, char** argv) {
    session_demo::DemoOptions options;
    std::vector<char*> benchmarkArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--benchmark_", 0) == 0) {
            benchmarkArgs.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) break;
        const std::string value = argv[++i];
        if (name == "--backend-settings") options.backendSettings = value;
        if (name == "--data-dir") options.dataDirectory = value;
        if (name == "--sms-code") options.smsCode = value;
        if (name == "--render-display") options.renderDisplay = gController = value;
        if (name == "--desktop-display") gDesktop = value;
    }
    session_demo::SessionDemo demo(options);
    if (!demo.openSession()) return 1;
    gDemo = &demo;
    int count = static_cast<int>(benchmarkArgs.size());
    return orvo_bench::runBenchmarksWithPairs(
        count, benchmarkArgs.data(),
        {{"BM_KeyThroughSession", "BM_XdotoolKey", "xdotool key on the desktop's display, one process per key"},
         {"BM_KeyThroughSession", "BM_XTestKey",
          "XTestFakeKeyEvent in-process on the desktop's display (xdotool's call)"},
         {"BM_FramesReceived", "BM_FramesDrawn",
          "25 colour changes a second drawn on the desktop; ratio = share of them painted at the controller"}});
}
