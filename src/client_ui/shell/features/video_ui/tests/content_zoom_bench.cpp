// A zoom step in view-only mode (a wheel notch with Ctrl held, faked with
// XTest) until the painted frame that shows it, beside the engine painting
// the same still stream into a bare Xlib window that zooms on the same
// notch by handing the engine its new transform itself, in the same run.
//
// The controlled desktop (an Xvfb with a striped picture that stays still)
// streams at 30 frames a second through the engine's relay; a quiet screen
// still sends an empty frame every interval, and the engine repaints its
// window whole with the next one after a transform change. Both sides run
// the engine's controller in this process:
//   ours: the real session window (Qt on the viewer Xvfb) over the real
//         presenter, in view-only mode at original size, the engine
//         rendering into its render surface;
//   peer: a bare Xlib window on the viewer, rendered into by the engine,
//         whose own event thread answers each notch with
//         LinuxWindowSetState.
// A step's time ends at the first XDamage of the window painted into
// after which the window's middle row stays what it finally shows (a
// paint with the old picture does not count). Steps alternate in and out.
// Time = the mean step; counters mean_ms, p90_ms, max_ms and, for ours,
// goal_ms (one frame interval plus 5 ms).
#include "client_ui/shell/features/video_ui/tests/bench_session_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_core/video/model/video_screen_state.h"
#include "shared/streaming/screen_source.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_display.h"
#include "tests/support/xvfb_qt_display.h"
#include "zodizazuvov/tests/engine_test_support.h"
#include "zodizazuvov/tests/peer_process.h"
#include "zodizazuvov/zodizazuvov.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;
constexpr double kFrameIntervalMs = 1000.0 / kFps;
constexpr int kSteps = 40;
// A step has ended when its window stays unpainted this long.
constexpr auto kSettle = std::chrono::milliseconds(300);

orvo_test::XvfbDisplay* gDesk = nullptr;
orvo_test::XvfbDisplay* gViewer = nullptr;

std::string peerProgram() {
    namespace fs = std::filesystem;
    for (fs::path dir = fs::read_symlink("/proc/self/exe").parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt")) return (dir / "zodizazuvov" / "zodizazuvov_peer").string();
    }
    return zodizazuvov::testing::peerProgram();
}

// Vertical stripes of different colours over the whole desktop: any zoom
// or shift changes the middle row of the picture shown.
void paintStripes() {
    zodizazuvov::testing::XClient painter(gDesk->name());
    for (int i = 0; i < 1920 / 40; ++i) {
        const std::uint32_t rgb = (static_cast<std::uint32_t>(i * 37 % 256) << 16) |
                                  (static_cast<std::uint32_t>(i * 91 % 256) << 8) |
                                  static_cast<std::uint32_t>(255 - i * 5);
        painter.fill(rgb, i * 40, 0, 40, 1080);
    }
}

// The controlled side: a room on the relay streaming the desktop.
struct ControlledRoom {
    explicit ControlledRoom(const std::string& token)
        : child({peerProgram(), "controlled"}, {{"ZODIZAZUVOV_PEER_DISPLAY", gDesk->name()}}), token(token) {
        child.request("init");
        room = child.request("create " + token + " " + relay.address());
        ready = child.expect("room " + std::to_string(room) + " 2").has_value();
    }
    bool stream() { return child.request("screen " + std::to_string(room) + " 0 " + std::to_string(kFps)) == 0; }
    ~ControlledRoom() {
        child.write("quit");
        child.terminate();
        relay.stop();
    }
    zodizazuvov::testing::RelayChild relay;
    zodizazuvov::testing::ChildLines child;
    std::string token;
    long room = 0;
    bool ready = false;
};

std::atomic<int> gRoomState{-1};
std::atomic<int> gPeerState{-1};
void onRoom(SessionHandle_t, ControllerRoomState s) { gRoomState = s; }
void onPeer(SessionHandle_t, PeerConnectionState s, PeerUnavailableReason) { gPeerState = s; }

StreamerControllerInterface* controllerEngine() {
    static StreamerControllerCallbacks callbacks{};
    static StreamerControllerInterface* engine = [] {
        callbacks.onRoomState = &onRoom;
        callbacks.onPeerConnectionState = &onPeer;
        StreamerControllerInterface* made = ExchangeControllerInterface(&callbacks);
        if (made) made->Init("", "streamer-config.json", "zoom-bench");
        return made;
    }();
    return engine;
}

// Runs the Qt event loop until `done` holds.
void spinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The in-process controller's session on a room, streaming; 0 when it
// does not come up.
SessionHandle_t startSession(ControlledRoom& room) {
    StreamerControllerInterface* engine = controllerEngine();
    if (!engine || !room.ready) return 0;
    gRoomState = -1;
    gPeerState = -1;
    const std::string server = room.relay.address();
    const char* servers[1] = {server.c_str()};
    int32_t lengths[1] = {static_cast<int32_t>(server.size())};
    StreamerRoomLoginInfo login{};
    login.token = room.token.data();
    login.tokenLength = static_cast<int32_t>(room.token.size());
    login.signalServers = servers;
    login.signalServerLengths = lengths;
    login.signalServerCount = 1;
    login.wsConnectTimeoutMs = 2000;
    login.streamerRetryDeltaMs = 100;
    const SessionHandle_t session = engine->LoginRoom(&login);
    spinUntil([] { return gRoomState == kControllerRoomLogined; });
    StreamerSessionStartInfo start{};
    engine->StartSession(session, &start);
    spinUntil([] { return gPeerState == kPeerConnected; });
    if (gPeerState != kPeerConnected || !room.stream()) return 0;
    return session;
}

void endSession(SessionHandle_t session) {
    StreamerControllerInterface* engine = controllerEngine();
    engine->StopSession(session);
    engine->ExitRoom(session);
}

// Times zoom steps on one window of the viewer: fakes the notches, watches
// the window's damage and reads its middle row. Its own X connection; any
// thread (one at a time).
class ZoomStepper {
public:
    explicit ZoomStepper(Window target) : display_(XOpenDisplay(gViewer->name().c_str())), target_(target) {
        int error = 0;
        int major = 0, minor = 0;
        if (!display_ || !XDamageQueryExtension(display_, &damageEvent_, &error) ||
            !XTestQueryExtension(display_, &error, &error, &major, &minor)) {
            return;
        }
        damage_ = XDamageCreate(display_, target_, XDamageReportNonEmpty);
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, target_, &attributes);
        width_ = attributes.width;
        height_ = attributes.height;
        Window child = 0;
        XTranslateCoordinates(display_, target_, DefaultRootWindow(display_), width_ / 2, height_ / 2, &rootX_,
                              &rootY_, &child);
        XSync(display_, False);
    }
    ~ZoomStepper() {
        if (!display_) return;
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), False, 0);
        XCloseDisplay(display_);
    }
    bool ok() const { return damage_ != 0 && width_ > 0 && height_ > 0; }

    // Puts the pointer in the window's middle and holds Ctrl down.
    void prepare() {
        XTestFakeMotionEvent(display_, -1, rootX_, rootY_, 0);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), True, 0);
        XSync(display_, False);
    }

    // One notch in or out: milliseconds until the frame showing it was
    // painted, or nothing when the step changed nothing.
    std::optional<double> step(bool in) {
        drain();
        const std::vector<unsigned long> before = middleRow();
        const unsigned button = in ? 4 : 5;
        const auto sent = Clock::now();
        XTestFakeButtonEvent(display_, button, True, 0);
        XTestFakeButtonEvent(display_, button, False, 0);
        XFlush(display_);
        std::vector<std::pair<Clock::time_point, std::vector<unsigned long>>> paints;
        auto quietSince = Clock::now();
        while (Clock::now() - quietSince < kSettle && Clock::now() - sent < std::chrono::seconds(3)) {
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            poll(&wait, 1, 5);
            if (!drain()) continue;
            paints.emplace_back(Clock::now(), middleRow());
            quietSince = Clock::now();
        }
        if (paints.empty() || paints.back().second == before) return std::nullopt;
        // The first paint from which on the row stays as it ends.
        std::size_t first = paints.size() - 1;
        while (first > 0 && paints[first - 1].second == paints.back().second) --first;
        return std::chrono::duration<double, std::milli>(paints[first].first - sent).count();
    }

private:
    // Takes the window's damage away; whether there was any.
    bool drain() {
        bool damaged = false;
        XEvent event;
        while (XPending(display_)) {
            XNextEvent(display_, &event);
            if (event.type != damageEvent_ + XDamageNotify) continue;
            XDamageSubtract(display_, damage_, None, None);
            damaged = true;
        }
        return damaged;
    }
    std::vector<unsigned long> middleRow() {
        std::vector<unsigned long> row;
        XImage* image = XGetImage(display_, target_, 0, height_ / 2, static_cast<unsigned>(width_), 1, AllPlanes,
                                  ZPixmap);
        if (!image) return row;
        for (int x = 0; x < width_; ++x) row.push_back(XGetPixel(image, x, 0));
        XDestroyImage(image);
        return row;
    }

    Display* display_;
    Window target_;
    int damageEvent_ = 0;
    Damage damage_ = 0;
    int width_ = 0;
    int height_ = 0;
    int rootX_ = 0;
    int rootY_ = 0;
};

std::vector<double> gOursMs, gPeerMs;

// Steps in and out kSteps times, each after a random part of a frame
// interval so that the notches fall anywhere between two stream frames.
// `wait` keeps the calling thread's work going meanwhile.
std::vector<double> runSteps(ZoomStepper& stepper, const std::function<void(std::atomic<bool>&)>& wait) {
    std::vector<double> times;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::mt19937 random(47);
        std::uniform_int_distribution<int> phaseUs(0, static_cast<int>(kFrameIntervalMs * 1000));
        stepper.prepare();
        for (int i = 0; i < kSteps; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
            if (const auto ms = stepper.step(i % 2 == 0)) times.push_back(*ms);
        }
        done = true;
    });
    wait(done);
    worker.join();
    return times;
}

void report(benchmark::State& state, std::vector<double> times, bool ours) {
    if (times.empty()) return state.SkipWithError("no zoom step was painted");
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    const double mean = sum / static_cast<double>(times.size());
    state.SetIterationTime(mean / 1000.0);
    state.counters["mean_ms"] = mean;
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["max_ms"] = times.back();
    state.counters["steps"] = static_cast<double>(times.size());
    if (ours) state.counters["goal_ms"] = kFrameIntervalMs + 5;
}

// --- ours: the session window's render surface in view-only mode ---------

void BM_SessionWindowZoomStep(benchmark::State& state) {
    ControlledRoom room("zoom-ours");
    const SessionHandle_t session = startSession(room);
    if (!session) return state.SkipWithError("no session");

    client_ui::video_ui::bench::SessionWindow window;
    shared::streaming::ScreenSource screen;
    screen.id = 0;
    screen.current.width = 1920;
    screen.current.height = 1080;
    std::vector<shared::streaming::ScreenSource> screens{screen};
    window.presenter->screenState()->mergeScreenState(screens);
    window.window->applyScreenSources({}, screens);
    window.content->showScreen(0, 1920, 1080);
    window.presenter->applyVideoMode(0, true);
    window.presenter->setViewingMode(true, "bench");
    client_ui::video_ui::VideoWidget* surface = window.content->videoWidget();
    surface->onVideoFrameReady();
    const StreamerVideoRenderInfo render{surface->renderWindow(), 0, 0};
    if (!render.window || controllerEngine()->VideoRenderStart(session, &render) != 0) {
        return state.SkipWithError("no render");
    }
    spinUntil([] { return false; }, 1000);  // the first frames arrive
    ZoomStepper stepper(static_cast<Window>(surface->nativeRenderWindowId()));
    if (!stepper.ok()) return state.SkipWithError("no damage or XTest on the viewer");

    for (auto _ : state) {
        gOursMs = runSteps(stepper, [](std::atomic<bool>& done) {
            spinUntil([&] { return done.load(); }, 120000);
        });
        report(state, gOursMs, true);
    }
    controllerEngine()->VideoRenderStop(session, 0);
    surface->stopRenderSurface();
    surface->deinitRenderWindow();
    endSession(session);
}

// --- peer: a bare Xlib window that zooms itself ----------------------------

// A window of the render surface's size whose event thread turns each
// notch into a new transform for the engine, anchored at the pointer as
// ours is, by the presenter's step of 5 %.
class BareZoomWindow {
public:
    BareZoomWindow(int width, int height) : display_(XOpenDisplay(gViewer->name().c_str())) {
        if (!display_) return;
        window_.kind = 1;
        window_.display = display_;
        window_.width = width;
        window_.height = height;
        window_.scaleX = window_.scaleY = 1.f;
        window_.windowId = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                               static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
        XSelectInput(display_, window_.windowId, ButtonPressMask | StructureNotifyMask);
        XMapWindow(display_, window_.windowId);
        XEvent event;
        do XNextEvent(display_, &event);
        while (event.type != MapNotify);
        ok_ = LinuxWindowInit(&window_) == 0;
        applyZoom(1.0, 0, 0);
    }
    ~BareZoomWindow() {
        stop_ = true;
        if (thread_.joinable()) {
            XClientMessageEvent wake{};
            wake.type = ClientMessage;
            wake.window = window_.windowId;
            wake.format = 32;
            Display* other = XOpenDisplay(gViewer->name().c_str());
            if (other) {
                XSendEvent(other, window_.windowId, False, NoEventMask, reinterpret_cast<XEvent*>(&wake));
                XCloseDisplay(other);
            }
            thread_.join();
        }
        if (ok_) LinuxWindowDeinit(&window_);
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return ok_; }
    LinuxWindow* renderWindow() { return &window_; }
    Window id() const { return window_.windowId; }

    void listen() {
        thread_ = std::thread([this] {
            while (!stop_) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != ButtonPress || (event.xbutton.button != 4 && event.xbutton.button != 5)) continue;
                if (!(event.xbutton.state & ControlMask)) continue;
                const double next = std::clamp(zoom_ + (event.xbutton.button == 4 ? 0.05 : -0.05), 0.25, 4.0);
                applyZoom(next, event.xbutton.x, event.xbutton.y);
            }
        });
    }

private:
    // The frame point under (x, y) stays there.
    void applyZoom(double zoom, int x, int y) {
        const double frameX = (x - transX_) / zoom_;
        const double frameY = (y - transY_) / zoom_;
        transX_ = x - frameX * zoom;
        transY_ = y - frameY * zoom;
        zoom_ = zoom;
        const LinuxWindowTransform transform{static_cast<float>(zoom), static_cast<float>(zoom),
                                             static_cast<float>(transX_), static_cast<float>(transY_)};
        LinuxWindowSetState(&window_, nullptr, &transform);
    }

    Display* display_;
    LinuxWindow window_{};
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    double zoom_ = 1.0;
    double transX_ = 0;
    double transY_ = 0;
};

void BM_BareWindowZoomStep(benchmark::State& state) {
    ControlledRoom room("zoom-peer");
    const SessionHandle_t session = startSession(room);
    if (!session) return state.SkipWithError("no session");
    {
        BareZoomWindow bare(1000, 600);
        const StreamerVideoRenderInfo render{bare.renderWindow(), 0, 0};
        if (!bare.ok() || controllerEngine()->VideoRenderStart(session, &render) != 0) {
            return state.SkipWithError("no render");
        }
        spinUntil([] { return false; }, 1000);
        bare.listen();
        ZoomStepper stepper(bare.id());
        if (!stepper.ok()) return state.SkipWithError("no damage or XTest on the viewer");
        for (auto _ : state) {
            gPeerMs = runSteps(stepper, [](std::atomic<bool>& done) {
                while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            report(state, gPeerMs, false);
        }
        controllerEngine()->VideoRenderStop(session, 0);
    }
    endSession(session);
}

BENCHMARK(BM_SessionWindowZoomStep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowZoomStep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay desk;
    orvo_test::XvfbDisplay viewer;
    if (!desk.ok() || !viewer.ok() || !orvo_test::useForQtXcb(viewer)) return 1;
    gDesk = &desk;
    gViewer = &viewer;
    paintStripes();
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_SessionWindowZoomStep", "BM_BareWindowZoomStep",
          "the engine painting the same still stream at 30 fps into a bare Xlib window that sets its own transform "
          "on the notch (time = mean step until the painted frame; goal: ours within 38.3 ms = one frame interval "
          "plus 5 ms)"}});
}
