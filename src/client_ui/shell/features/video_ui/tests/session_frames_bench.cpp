// Frames presented by a session window's render surface while the
// controlled desktop plays a test pattern at 30 and at 60 changes a second,
// beside the engine painting the same stream into a bare Xlib window, in the
// same run. Both sides take the stream of one controlled peer
// (zodizazuvov_peer capturing its own Xvfb) through the engine's relay:
//   ours: the engine's controller in this process, rendering into the
//         render surface of a real session window (Qt on the viewer Xvfb);
//   peer: zodizazuvov_peer as the controller, painting into a plain window
//         of its own on the viewer Xvfb.
// Frames are counted with XDamage on the window painted into and on the
// desktop drawn on. Counters: frames_per_s presented, drawn_per_s,
// cpu_percent (the whole process painting: this one for ours, the peer
// child for the peer) and, for ours, gui_cpu_percent (the GUI thread
// alone). Time = 1 / presented frames a second, so the pair's ratio is the
// rate ratio.
#include "client_ui/shell/features/video_ui/tests/bench_session_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using Clock = std::chrono::steady_clock;
using zodizazuvov::testing::ChildLines;

constexpr int kSeconds = 6;

orvo_test::XvfbDisplay* gDesk = nullptr;
orvo_test::XvfbDisplay* gViewer = nullptr;
// Processor shares by pattern rate, for the lines printed last.
std::map<int, double> gOursCpu, gOursGuiCpu, gPeerCpu;

// The engine's peer tool, built in the engine's folder of this build tree.
std::string peerProgram() {
    namespace fs = std::filesystem;
    for (fs::path dir = fs::read_symlink("/proc/self/exe").parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt")) return (dir / "zodizazuvov" / "zodizazuvov_peer").string();
    }
    return zodizazuvov::testing::peerProgram();
}

// Processor time of a thread (or of all threads of a process) so far, in
// milliseconds, from the scheduler's nanosecond counts.
double threadCpuMs(pid_t pid, pid_t tid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    double ns = 0;
    stat >> ns;
    return ns / 1e6;
}

double processCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// XDamage notifications of one drawable: each is one frame, the damage
// taken away at once so that the next change raises a new one.
class DamageCount {
public:
    DamageCount(const std::string& display, Window window) : display_(XOpenDisplay(display.c_str())) {
        int error = 0;
        if (!display_ || !XDamageQueryExtension(display_, &event_, &error)) return;
        damage_ = XDamageCreate(display_, window ? window : DefaultRootWindow(display_), XDamageReportNonEmpty);
        XSync(display_, False);
    }
    ~DamageCount() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return damage_ != 0; }
    int fd() const { return ConnectionNumber(display_); }
    void drain() {
        XEvent event;
        while (XPending(display_)) {
            XNextEvent(display_, &event);
            if (event.type != event_ + XDamageNotify) continue;
            XDamageSubtract(display_, damage_, None, None);
            ++frames_;
        }
    }
    int frames() const { return frames_; }

private:
    Display* display_;
    int event_ = 0;
    Damage damage_ = 0;
    int frames_ = 0;
};

struct Rate {
    int drawn = 0;
    int presented = 0;
};

// Draws `fps` changes a second in a square of the desktop for the span and
// counts the frames drawn there and presented in `window` of the viewer.
Rate playPattern(Window window, int fps, int seconds) {
    DamageCount drawn(gDesk->name(), 0);
    DamageCount presented(gViewer->name(), window);
    zodizazuvov::testing::XClient painter(gDesk->name());
    if (!drawn.ok() || !presented.ok() || !painter.ok()) return {};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextDraw = Clock::now();
    int change = 0;
    while (Clock::now() < end) {
        if (Clock::now() >= nextDraw) {
            // Inside the part of the desktop that both windows show (the
            // peer's unscaled window shows its top-left 1000x640).
            painter.fill((change++ % 2) ? 0x2060c0 : 0xc06020, 600, 100, 300, 300);
            nextDraw += std::chrono::microseconds(1000000 / fps);
        }
        pollfd waits[2] = {{drawn.fd(), POLLIN, 0}, {presented.fd(), POLLIN, 0}};
        poll(waits, 2, 2);
        drawn.drain();
        presented.drain();
    }
    return {drawn.frames(), presented.frames()};
}

// The controlled side: a room on the relay whose screen (the desktop's
// monitor 0) streams at 60 frames a second once a controller starts.
struct ControlledRoom {
    explicit ControlledRoom(const std::string& token)
        : child({peerProgram(), "controlled"}, {{"ZODIZAZUVOV_PEER_DISPLAY", gDesk->name()}}),
          token(token) {
        child.request("init");
        room = child.request("create " + token + " " + relay.address());
        ready = child.expect("room " + std::to_string(room) + " 2").has_value();
    }
    bool stream() { return child.request("screen " + std::to_string(room) + " 0 60") == 0; }
    ~ControlledRoom() {
        child.write("quit");
        child.terminate();
        relay.stop();
    }
    zodizazuvov::testing::RelayChild relay;
    ChildLines child;
    std::string token;
    long room = 0;
    bool ready = false;
};

void report(benchmark::State& state, const Rate& rate, double cpuMs, int seconds) {
    const double perSecond = static_cast<double>(rate.presented) / seconds;
    state.SetIterationTime(perSecond > 0 ? 1.0 / perSecond : 1.0);
    state.counters["frames_per_s"] = perSecond;
    state.counters["drawn_per_s"] = static_cast<double>(rate.drawn) / seconds;
    state.counters["cpu_percent"] = 100.0 * cpuMs / (1000.0 * seconds);
}

// --- ours: the session window's render surface ---------------------------------------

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
        if (made) made->Init("", "streamer-config.json", "bench");
        return made;
    }();
    return engine;
}

// Runs the Qt event loop until `done` holds.
void spinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_SessionWindowFrames(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    ControlledRoom room("frames-ours-" + std::to_string(fps));
    if (!room.ready) return state.SkipWithError("no controlled room");
    StreamerControllerInterface* engine = controllerEngine();
    if (!engine) return state.SkipWithError("no controller engine");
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
    if (gPeerState != kPeerConnected || !room.stream()) return state.SkipWithError("no session");

    client_ui::video_ui::bench::SessionWindow window;
    client_ui::video_ui::VideoWidget* surface = window.content->videoWidget();
    surface->onVideoFrameReady();
    const StreamerVideoRenderInfo render{surface->renderWindow(), 0, 0};
    if (!render.window || engine->VideoRenderStart(session, &render) != 0) return state.SkipWithError("no render");
    const Window target = static_cast<Window>(surface->nativeRenderWindowId());
    playPattern(target, fps, 1);  // the stream settles

    const pid_t self = getpid();
    const pid_t gui = static_cast<pid_t>(syscall(SYS_gettid));
    for (auto _ : state) {
        const double cpuBefore = processCpuMs(self);
        const double guiBefore = threadCpuMs(self, gui);
        Rate rate;
        std::atomic<bool> done{false};
        std::thread player([&] {
            rate = playPattern(target, fps, kSeconds);
            done = true;
        });
        spinUntil([&] { return done.load(); }, (kSeconds + 5) * 1000);
        player.join();
        report(state, rate, processCpuMs(self) - cpuBefore, kSeconds);
        state.counters["gui_cpu_percent"] = 100.0 * (threadCpuMs(self, gui) - guiBefore) / (1000.0 * kSeconds);
        gOursCpu[fps] = state.counters["cpu_percent"];
        gOursGuiCpu[fps] = state.counters["gui_cpu_percent"];
    }
    engine->VideoRenderStop(session, 0);
    surface->stopRenderSurface();
    surface->deinitRenderWindow();
    engine->StopSession(session);
    engine->ExitRoom(session);
}

// --- peer: the engine painting into a bare Xlib window ---------------------------------

// The window the peer controller mapped on the viewer (1000x640; the
// window manager may have framed it).
Window findSized(Display* display, Window parent, int depth) {
    Window root = 0, up = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // The deepest match: the window manager wraps the window in frames
        // of its own, one of them the window's size.
        if (depth > 0) found = findSized(display, children[i], depth - 1);
        if (!found && attributes.width == 1000 && attributes.height == 640) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Window peerWindow() {
    Display* display = XOpenDisplay(gViewer->name().c_str());
    if (!display) return 0;
    const Window found = findSized(display, DefaultRootWindow(display), 3);
    XCloseDisplay(display);
    return found;
}

void BM_BareWindowFrames(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    // The session window of the run before is gone from the screen first.
    spinUntil([] { return peerWindow() == 0; }, 5000);
    ControlledRoom room("frames-peer-" + std::to_string(fps));
    if (!room.ready) return state.SkipWithError("no controlled room");
    ChildLines controller({peerProgram(), "controller"},
                          {{"ZODIZAZUVOV_PEER_DISPLAY", gViewer->name()}});
    controller.request("init");
    const long session = controller.request("login " + room.token + " " + room.relay.address());
    if (!controller.expect("room " + std::to_string(session) + " 2")) return state.SkipWithError("no login");
    controller.request("start " + std::to_string(session));
    if (!controller.expect("peer " + std::to_string(session) + " 5")) return state.SkipWithError("no session");
    if (!room.stream() || controller.request("window " + std::to_string(session) + " 0 1000 640") != 0) {
        return state.SkipWithError("no video");
    }
    if (!zodizazuvov::testing::waitUntil([&] { return peerWindow() != 0; })) {
        return state.SkipWithError("no peer window");
    }
    // Its window is all there is on the viewer: the screen's damage is its.
    const Window target = 0;

    playPattern(target, fps, 1);
    for (auto _ : state) {
        const double cpuBefore = processCpuMs(controller.pid());
        const Rate rate = playPattern(target, fps, kSeconds);
        report(state, rate, processCpuMs(controller.pid()) - cpuBefore, kSeconds);
        gPeerCpu[fps] = state.counters["cpu_percent"];
    }

    controller.write("quit");
    controller.terminate();
}

BENCHMARK(BM_SessionWindowFrames)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowFrames)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay desk;
    orvo_test::XvfbDisplay viewer;
    if (!desk.ok() || !viewer.ok() || !orvo_test::useForQtXcb(viewer)) return 1;
    gDesk = &desk;
    gViewer = &viewer;
    QApplication application(argc, argv);
    const int result = orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_SessionWindowFrames", "BM_BareWindowFrames",
          "the engine painting the same stream into a bare Xlib window (time = 1 / frames a second; arg = fps)"}});
    // The processor: the session window's whole process and its GUI thread
    // beside the peer's whole process (ratio = ours / peer; goal <= 1.5).
    for (const auto& [fps, peer] : gPeerCpu) {
        if (!gOursCpu.count(fps) || peer <= 0) continue;
        std::printf("pair FramesCpu/%d  ours=%.1f %% (gui thread %.1f %%)  peer=%.1f %%  ratio=%.2f  peer: "
                    "zodizazuvov_peer controller painting a bare Xlib window\n",
                    fps, gOursCpu[fps], gOursGuiCpu[fps], peer, gOursCpu[fps] / peer);
    }
    return result;
}
