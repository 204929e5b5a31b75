// Video through the relay, both tables in one process: the controlled side
// captures one Xvfb display, the controller paints into a window on another.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/pipewire_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/xorg_dummy_display.h"
#include "tests/support/xvfb_display.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zodizazuvov::testing::InProcessRelay;
using zodizazuvov::testing::waitUntil;
using zodizazuvov::testing::XClient;

// What the media callbacks saw.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> tracks;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> captureFailures;
    // What each failure named: its target, source id and track.
    std::vector<std::tuple<int, int, unsigned>> failedSources;
    std::string controlledStats;
    std::string controllerStats;
    int roomState = -1;
    int controllerRoom = -1;
    int controlledPeer = -1;
    int controllerPeer = -1;
};
Seen* g_seen = nullptr;

template <typename F>
void record(F f) {
    std::lock_guard lock(g_seen->mutex);
    f(*g_seen);
}

void cdRoom(SessionHandle_t, ControlledRoomState s) { record([&](Seen& x) { x.roomState = s; }); }
void cdPeer(SessionHandle_t, PeerConnectionState s) { record([&](Seen& x) { x.controlledPeer = s; }); }
void cdStats(SessionHandle_t, const char* j, int n) { record([&](Seen& x) { x.controlledStats.assign(j, n); }); }
void cdCaptureFailed(SessionHandle_t, VideoCaptureTarget target, int sourceId, unsigned track, int code) {
    record([&](Seen& x) {
        x.captureFailures.push_back(code);
        x.failedSources.emplace_back(target, sourceId, track);
    });
}
void crTrack(SessionHandle_t, const char* j, int n) { record([&](Seen& x) { x.tracks.emplace_back(j, n); }); }
void crSize(SessionHandle_t, int, VideoFrameContent, int, unsigned, ViewPort* v) {
    record([&](Seen& x) { x.sizes.emplace_back(static_cast<int>(v->width), static_cast<int>(v->height)); });
}
void crRoom(SessionHandle_t, ControllerRoomState s) { record([&](Seen& x) { x.controllerRoom = s; }); }
void crPeer(SessionHandle_t, PeerConnectionState s, PeerUnavailableReason) {
    record([&](Seen& x) { x.controllerPeer = s; });
}
void crStats(SessionHandle_t, const char* j, int n) { record([&](Seen& x) { x.controllerStats.assign(j, n); }); }

// A session between the two tables on two displays: the controlled side
// captures `controlled`, the controller draws into a window on `controller`.
class MediaSession {
public:
    MediaSession(const std::string& controlled, const std::string& controller) {
        g_seen = &seen;
        displayVariable_.emplace("DISPLAY", controlled);
        static const StreamerControlledCallbacks controlledCallbacks = [] {
            StreamerControlledCallbacks c{};
            c.onRoomState = cdRoom;
            c.onPeerConnectionState = cdPeer;
            c.onQosStats = cdStats;
            c.onCaptureFailed = cdCaptureFailed;
            return c;
        }();
        static const StreamerControllerCallbacks controllerCallbacks = [] {
            StreamerControllerCallbacks c{};
            c.onReceiveMediaTrack = crTrack;
            c.onFrameSizeChange = crSize;
            c.onRoomState = crRoom;
            c.onPeerConnectionState = crPeer;
            c.onQosStats = crStats;
            return c;
        }();
        cd = ExchangeControlledInterface(&controlledCallbacks);
        cr = ExchangeControllerInterface(&controllerCallbacks);
        EXPECT_EQ(cd->Initialize("", "", "media"), 0);
        EXPECT_EQ(cr->Init("", "", "media"), 0);

        display = XOpenDisplay(controller.c_str());
        window.kind = 1;
        window.display = display;
        window.windowId = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, window.windowId);
        XSync(display, False);
        window.width = 800;
        window.height = 600;
        window.scaleX = window.scaleY = 1.f;
        EXPECT_EQ(LinuxWindowInit(&window), 0);
    }

    ~MediaSession() {
        cr->Release();
        cd->Finalize();
        LinuxWindowDeinit(&window);
        XCloseDisplay(display);
        displayVariable_.reset();
        g_seen = nullptr;
    }

    template <typename F>
    auto state(F f) {
        std::lock_guard lock(seen.mutex);
        return f(seen);
    }

    void connect(const std::string& relay, const std::string& token) {
        std::string server = relay;
        char* servers[1] = {server.data()};
        StreamerRoomConfig config{};
        config.token = token.data();
        config.tokenLength = static_cast<int32_t>(token.size());
        config.signalServers = servers;
        config.signalServerCount = 1;
        controlled = cd->CreateRoom(&config);
        ASSERT_TRUE(waitUntil([&] { return state([](Seen& s) { return s.roomState == 2; }); }));
        const char* loginServers[1] = {server.c_str()};
        StreamerRoomLoginInfo login{};
        login.token = token.data();
        login.tokenLength = static_cast<int32_t>(token.size());
        login.signalServers = loginServers;
        login.signalServerCount = 1;
        controller = cr->LoginRoom(&login);
        ASSERT_TRUE(waitUntil([&] { return state([](Seen& s) { return s.controllerRoom == 2; }); }));
        StreamerSessionStartInfo start{};
        ASSERT_EQ(cr->StartSession(controller, &start), 0);
        ASSERT_TRUE(waitUntil([&] { return state([](Seen& s) { return s.controllerPeer == 5 && s.controlledPeer == 5; }); }));
    }

    int startCapture(int fps, int maxWidth = 0, int maxHeight = 0) {
        const auto param = screenParam(fps, maxWidth, maxHeight);
        return cd->StartVideoCapture(controlled, &param);
    }

    static StreamerVideoCaptureParam screenParam(int fps, int maxWidth = 0, int maxHeight = 0) {
        StreamerVideoCaptureParam param{};
        param.fps = fps;
        param.captureType = kVideoCaptureScreen;
        param.resolutionWidth = 1920;
        param.resolutionHeight = 1080;
        param.maxScaleWidth = static_cast<uint32_t>(maxWidth);
        param.maxScaleHeight = static_cast<uint32_t>(maxHeight);
        param.codec = 1;
        param.chromaSampling = 1;
        return param;
    }

    // The frame sizes the controller was told of, in order.
    std::vector<std::pair<int, int>> sizes() {
        return state([](Seen& s) { return s.sizes; });
    }

    std::uint32_t windowId() const { return static_cast<std::uint32_t>(window.windowId); }

    // Starts painting track 0 into the window, 1:1 from its corner.
    void render() {
        const StreamerVideoRenderInfo info{&window, 0, 0};
        ASSERT_EQ(cr->VideoRenderStart(controller, &info), 0);
    }

    Seen seen;
    StreamerControlledInterface* cd = nullptr;
    StreamerControllerInterface* cr = nullptr;
    Display* display = nullptr;
    LinuxWindow window{};
    SessionHandle_t controlled = 0;
    SessionHandle_t controller = 0;

private:
    // What the controlled side captures, while the session lives.
    std::optional<orvo_test::ScopedEnvironment> displayVariable_;
};

struct Displays {
    orvo_test::XvfbDisplay controlled;
    orvo_test::XvfbDisplay controller;
    bool ok() const { return controlled.ok() && controller.ok(); }
};

TEST(EngineMedia, ACaptureShowsInTheControllersWindowMovedByItsTransform) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "media-room"));
    XClient desk(x.controlled.name());
    XClient viewer(x.controller.name());
    desk.fill(0x000000, 0, 0, 1920, 1080);
    ASSERT_EQ(session.startCapture(60), 0);
    const StreamerVideoRenderInfo render{&session.window, 0, 0};
    ASSERT_EQ(session.cr->VideoRenderStart(session.controller, &render), 0);
    const LinuxWindowSize size{800, 600};
    const LinuxWindowTransform moved{1.f, 1.f, -100.f, -50.f, {}};
    ASSERT_EQ(LinuxWindowSetState(&session.window, &size, &moved), 0);

    // Window pixel (x, y) shows desktop pixel (x + 100, y + 50).
    desk.fill(0xff0000, 300, 200, 200, 200);
    const auto win = static_cast<std::uint32_t>(session.window.windowId);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(250, 200, win) == 0xff0000; })) << std::hex << viewer.pixel(250, 200, win);
    EXPECT_EQ(viewer.pixel(199, 149, win), 0x000000u) << "left of and above the moved square";
    EXPECT_EQ(viewer.pixel(200, 150, win), 0xff0000u) << "its top-left corner";
    EXPECT_EQ(viewer.pixel(399, 349, win), 0xff0000u) << "its bottom-right corner";
    EXPECT_EQ(viewer.pixel(400, 350, win), 0x000000u);

    // A change on the desktop follows; a zoom doubles the square.
    desk.fill(0x00ff00, 300, 200, 200, 200);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(250, 200, win) == 0x00ff00; }));
    const LinuxWindowTransform zoomed{2.f, 2.f, -600.f, -400.f, {}};
    ASSERT_EQ(LinuxWindowSetState(&session.window, nullptr, &zoomed), 0);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(1, 1, win) == 0x00ff00 && viewer.pixel(399, 399, win) == 0x00ff00; }));
    EXPECT_EQ(viewer.pixel(401, 401, win), 0x000000u);

    session.state([](Seen& s) {
        ASSERT_EQ(s.tracks.size(), 1u);
        EXPECT_EQ(json::parse(s.tracks[0]), json({{"type", "video"}, {"track_index", 0}}));
        ASSERT_FALSE(s.sizes.empty());
        EXPECT_EQ(s.sizes.back(), std::make_pair(1920, 1080));
    });

    // Once the window is released, nothing is painted into it any more.
    ASSERT_EQ(LinuxWindowDeinit(&session.window), 0);
    viewer.fill(0x0000ff, 0, 0, 800, 600, win);
    desk.fill(0xffff00, 300, 200, 200, 200);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(viewer.pixel(1, 1, win), 0x0000ffu);
    EXPECT_EQ(LinuxWindowInit(&session.window), 0);  // so the session's end can release it
}

TEST(EngineMedia, AScaledCaptureRaisesOneFrameSizeEventWithItsNewSize) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "size-room"));
    ASSERT_EQ(session.startCapture(30), 0);
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.tracks.empty(); }); }));
    ASSERT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0);
    ASSERT_EQ(session.startCapture(30, 960, 960), 0);
    ASSERT_TRUE(waitUntil([&] {
        return session.state([](Seen& s) { return !s.sizes.empty() && s.sizes.back() == std::make_pair(960, 540); });
    }));
    std::this_thread::sleep_for(200ms);
    session.state([](Seen& s) { EXPECT_EQ(std::count(s.sizes.begin(), s.sizes.end(), std::make_pair(960, 540)), 1); });
}

TEST(EngineMedia, StatisticsCarryTheMeasuredRatesAndEveryTrack) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "stats-room"));
    XClient desk(x.controlled.name());
    ASSERT_EQ(session.startCapture(30, 640, 640), 0);
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.tracks.empty(); }); }));
    // Once frames flow, start both measurements at one moment, then change
    // the screen steadily.
    ASSERT_TRUE(waitUntil([&] {
        session.state([](Seen& s) { s.controllerStats.clear(); });
        session.cr->QueryQosStats(session.controller);
        if (!waitUntil([&] { return session.state([](Seen& s) { return !s.controllerStats.empty(); }); })) return false;
        const auto stats = json::parse(session.state([](Seen& s) { return s.controllerStats; }));
        return stats["media_streams"].size() == 1 && stats["media_streams"][0].contains("received_framerate");
    }));
    session.cd->RequestStatistics(session.controlled);
    session.cr->QueryQosStats(session.controller);
    const auto start = std::chrono::steady_clock::now();
    int fills = 0;
    for (; std::chrono::steady_clock::now() - start < 1500ms; ++fills) {
        desk.fill(0x102030 + static_cast<std::uint32_t>(fills) * 0x010101, 0, 0, 300, 300);  // a new colour each time
        std::this_thread::sleep_for(20ms);
    }
    const double fillRate = fills / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    session.state([](Seen& s) { s.controlledStats.clear(), s.controllerStats.clear(); });
    session.cd->RequestStatistics(session.controlled);
    session.cr->QueryQosStats(session.controller);
    ASSERT_TRUE(waitUntil(
        [&] { return session.state([](Seen& s) { return !s.controlledStats.empty() && !s.controllerStats.empty(); }); }));
    const auto sent = json::parse(session.state([](Seen& s) { return s.controlledStats; }));
    const auto received = json::parse(session.state([](Seen& s) { return s.controllerStats; }));
    ASSERT_EQ(received["media_streams"].size(), 1u);
    const auto& stream = received["media_streams"][0];
    EXPECT_EQ(stream["video_track_index"], 0);
    // Every grab sees a new colour while the screen changes faster than the
    // rate asks (a loaded machine changes it and grabs it less often).
    const double sentFps = sent["average_fps"].get<double>();
    EXPECT_LE(sentFps, 30 * 1.1);
    EXPECT_GE(sentFps, std::min(30.0, fillRate) * 0.5) << "changes made per second: " << fillRate;
    EXPECT_NEAR(stream["received_framerate"].get<double>(), sentFps, sentFps * 0.1);
    EXPECT_NEAR(stream["decode_framerate"].get<double>(), sentFps, sentFps * 0.1);
    EXPECT_EQ(stream["render_framerate"], 0) << "nothing is painted without a render window";
    const double sentRate = sent["band_width"].get<double>();
    EXPECT_GT(sentRate, 0);
    EXPECT_NEAR(stream["band_width"].get<double>(), sentRate, sentRate * 0.2);
    EXPECT_GT(stream["current_delay"].get<double>(), 0);
    EXPECT_LT(stream["current_delay"].get<double>(), 500) << "milliseconds on loopback, even on a loaded machine";
    EXPECT_EQ(sent["capture_impl"], "x11_shm");
    EXPECT_EQ(sent["media_streams"][0]["capture_impl"], "x11_shm");
    EXPECT_EQ(stream["capture_impl"], "") << "the controller captures nothing";
}

TEST(EngineMedia, ADisplayThatGoesAwayEndsTheCaptureWithOneFailure) {
    auto controlled = std::make_unique<orvo_test::XvfbDisplay>();
    orvo_test::XvfbDisplay controller;
    if (!controlled->ok() || !controller.ok()) GTEST_SKIP() << controlled->error();
    InProcessRelay relay;
    MediaSession session(controlled->name(), controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "lost-room"));
    ASSERT_EQ(session.startCapture(30), 0);
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.tracks.empty(); }); }));
    controlled.reset();
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.captureFailures.empty(); }); }));
    std::this_thread::sleep_for(100ms);
    session.state([](Seen& s) { EXPECT_EQ(s.captureFailures, std::vector<int>{104}); });
    EXPECT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0) << "stopping an ended track is harmless";
}

TEST(EngineMedia, ACaptureOfASourceThatIsNotThereFailsNamingItsTargetSourceAndTrack) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "missing-source-room"));
    struct Case {
        const char* what;
        int captureType;
        int sourceId;  // screenId or index, by captureType
        const char* settingName;
        std::tuple<int, int, unsigned> reported;
    };
    // The one Xvfb monitor is index 0; every source below is missing.
    const Case cases[] = {
        {"screen 5", kVideoCaptureScreen, 5, nullptr, {kVideoCaptureScreen, 5, 1}},
        {"setting index 6", kVideoCaptureNamedSetting, 6, nullptr, {kVideoCaptureNamedSetting, 6, 2}},
        {"setting by name", kVideoCaptureNamedSetting, 3, "NO-SUCH-MONITOR", {kVideoCaptureNamedSetting, 3, 3}},
        {"window", kVideoCaptureWindow, 0, nullptr, {kVideoCaptureWindow, 0, 4}},
    };
    for (const auto& c : cases) {
        auto param = MediaSession::screenParam(30);
        param.captureType = c.captureType;
        param.videoTrackIndex = std::get<2>(c.reported);
        if (c.captureType == kVideoCaptureWindow) {
            param.window = reinterpret_cast<void*>(std::uintptr_t{0x7fffff});
        } else if (c.captureType == kVideoCaptureNamedSetting) {
            param.settingName = c.settingName;
        }
        param.screenId = c.sourceId;
        session.state([](Seen& s) { s.failedSources.clear(); });
        ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0) << c.what;
        ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.failedSources.empty(); }); })) << c.what;
        session.state([&](Seen& s) {
            EXPECT_EQ(s.failedSources, (std::vector<std::tuple<int, int, unsigned>>{c.reported})) << c.what;
        });
    }
}

TEST(EngineMedia, AScreenCastStreamShowsInTheWindowAndItsRemovalFailsTheCaptureOnce) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    orvo_test::PipeWireDaemon pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    auto cast = pipewire.startVideoSource("orvo-cast", 0x00ff00, 320, 240);
    ASSERT_NE(cast.node, 0u);
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "cast-room"));

    StreamerVideoCaptureParam param{};
    param.fps = 30;
    param.captureType = kVideoCaptureScreen;
    param.sourceKind = 2;
    param.pipewireFd = pipewire.connect();
    ASSERT_GE(param.pipewireFd, 0);
    param.screenId = static_cast<int32_t>(cast.node);
    param.resolutionWidth = 320;
    param.resolutionHeight = 240;
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0);
    ::close(param.pipewireFd);  // the engine keeps its own
    const StreamerVideoRenderInfo render{&session.window, 0, 0};
    ASSERT_EQ(session.cr->VideoRenderStart(session.controller, &render), 0);

    XClient viewer(x.controller.name());
    const auto win = static_cast<std::uint32_t>(session.window.windowId);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(300, 200, win) == 0x00ff00; })) << std::hex << viewer.pixel(300, 200, win);
    EXPECT_NE(viewer.pixel(330, 250, win), 0x00ff00u) << "the window shows the stream at its own 320x240 size";
    session.state([](Seen& s) {
        ASSERT_FALSE(s.sizes.empty());
        EXPECT_EQ(s.sizes.back(), std::make_pair(320, 240));
    });
    session.cd->RequestStatistics(session.controlled);
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.controlledStats.empty(); }); }));
    EXPECT_EQ(json::parse(session.state([](Seen& s) { return s.controlledStats; }))["capture_impl"], "pipewire");

    cast.process.reset();  // the producer's node goes away
    ASSERT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.captureFailures.empty(); }); }));
    std::this_thread::sleep_for(100ms);
    session.state([](Seen& s) { EXPECT_EQ(s.captureFailures, std::vector<int>{104}); });
}

// Runs an X client program (xrandr, xdotool) against `display`.
std::string onDisplay(const std::string& display, const std::vector<std::string>& argv) {
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = display;
    options.environment["XAUTHORITY"] = std::nullopt;
    return orvo_test::runProcess(argv, options).out;
}

struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// `xrandr --listmonitors`: " 0: +*DUMMY0 1024/271x768/203+0+0  DUMMY0".
std::vector<Monitor> monitorsOf(const std::string& display) {
    const std::string text = onDisplay(display, {"xrandr", "--listmonitors"});
    static const std::regex line(R"((\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)\s+(\S+))");
    std::vector<Monitor> monitors;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        monitors.push_back({m[5], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])});
    }
    return monitors;
}

TEST(EngineMedia, EachMonitorOfATwoMonitorDesktopIsCapturedAtItsOwnSizeByIndexOrName) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    orvo_test::XvfbDisplay controller;
    if (!controller.ok()) GTEST_SKIP() << controller.error();
    onDisplay(xorg.name(), {"xrandr", "--addmode", "DUMMY1", "1280x1024"});
    onDisplay(xorg.name(), {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
    const auto monitors = monitorsOf(xorg.name());
    ASSERT_EQ(monitors.size(), 2u);
    const auto first = std::make_pair(monitors[0].width, monitors[0].height);
    const auto second = std::make_pair(1280, 1024);
    ASSERT_NE(first, second) << "the test needs monitors of two sizes";
    ASSERT_EQ(std::make_pair(monitors[1].width, monitors[1].height), second);

    InProcessRelay relay;
    MediaSession session(xorg.name(), controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "two-monitor-room"));
    XClient desk(xorg.name());
    desk.fill(0xff0000, monitors[0].x, monitors[0].y, 100, 100);
    desk.fill(0x0000ff, monitors[1].x, monitors[1].y, 100, 100);
    XClient viewer(controller.name());
    const auto win = session.windowId();
    ASSERT_NO_FATAL_FAILURE(session.render());

    ASSERT_EQ(session.startCapture(30), 0);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(50, 50, win) == 0xff0000; }));
    EXPECT_TRUE(waitUntil([&] { return !session.sizes().empty() && session.sizes().back() == first; }));

    // Switching the track to the other monitor: its picture, one size event.
    ASSERT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0);
    auto param = MediaSession::screenParam(30);
    param.screenId = 1;
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(50, 50, win) == 0x0000ff; }));
    EXPECT_TRUE(waitUntil([&] { return session.sizes().back() == second; }));
    const auto sizes = session.sizes();
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), second), 1);

    // A named setting names a monitor as RandR does; an unknown name fails.
    for (const auto& [name, colour] : {std::pair{monitors[0].name, 0xff0000u}, std::pair{monitors[1].name, 0x0000ffu}}) {
        ASSERT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0);
        StreamerVideoCaptureParam named = MediaSession::screenParam(30);
        named.captureType = kVideoCaptureNamedSetting;
        named.settingName = name.c_str();
        ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &named), 0);
        EXPECT_TRUE(waitUntil([&] { return viewer.pixel(50, 50, win) == colour; })) << name;
    }
    ASSERT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0);
    StreamerVideoCaptureParam unknown = MediaSession::screenParam(30);
    unknown.captureType = kVideoCaptureNamedSetting;
    unknown.settingName = "NO-SUCH-MONITOR";
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &unknown), 0);
    EXPECT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return s.captureFailures == std::vector<int>{104}; }); }));
}

TEST(EngineMedia, TheCursorIsDrawnIntoFramesOnlyWhenAskedAndFollowsThePointer) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    constexpr std::uint32_t kBackground = 0x336699;
    XClient desk(x.controlled.name());
    desk.fill(kBackground, 0, 0, 1920, 1080);
    onDisplay(x.controlled.name(), {"xdotool", "mousemove", "400", "300"});
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "cursor-room"));
    ASSERT_NO_FATAL_FAILURE(session.render());
    XClient viewer(x.controller.name());
    const auto win = session.windowId();
    // Some pixel of the cursor image within 8 pixels of its hot spot.
    auto cursorNear = [&](int cx, int cy) {
        for (int dy = -8; dy <= 8; dy += 2) {
            for (int dx = -8; dx <= 8; dx += 2) {
                const auto p = viewer.pixel(cx + dx, cy + dy, win);
                if (p != kBackground && p != 0xdeadbeef) return true;
            }
        }
        return false;
    };

    ASSERT_EQ(session.startCapture(30), 0);
    ASSERT_TRUE(waitUntil([&] { return viewer.pixel(100, 100, win) == kBackground; }));
    EXPECT_FALSE(cursorNear(400, 300)) << "no cursor unless asked";

    ASSERT_EQ(session.cd->StopVideoCapture(session.controlled, 0), 0);
    auto param = MediaSession::screenParam(30);
    param.cursorCapture = true;
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0);
    EXPECT_TRUE(waitUntil([&] { return cursorNear(400, 300); }));
    // A pointer move alone changes no pixel of the screen, yet the frame follows.
    onDisplay(x.controlled.name(), {"xdotool", "mousemove", "700", "500"});
    EXPECT_TRUE(waitUntil([&] { return cursorNear(700, 500) && !cursorNear(400, 300); }));
}

TEST(EngineMedia, AWindowCaptureCarriesTheWindowAtItsSizeAlsoPartlyOffScreenAndEndsWhenItIsDestroyed) {
    Displays x;
    if (!x.ok()) GTEST_SKIP() << x.controlled.error() << x.controller.error();
    Display* desk = XOpenDisplay(x.controlled.name().c_str());
    ASSERT_NE(desk, nullptr);
    const Window captured = XCreateSimpleWindow(desk, DefaultRootWindow(desk), 500, 400, 300, 200, 0, 0, 0x00ff00);
    XMapWindow(desk, captured);
    XSync(desk, False);
    InProcessRelay relay;
    MediaSession session(x.controlled.name(), x.controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "window-room"));
    ASSERT_NO_FATAL_FAILURE(session.render());
    XClient viewer(x.controller.name());
    const auto win = session.windowId();

    auto param = MediaSession::screenParam(30);
    param.captureType = kVideoCaptureWindow;
    param.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(captured));
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(10, 10, win) == 0x00ff00 && viewer.pixel(299, 199, win) == 0x00ff00; }));
    EXPECT_TRUE(waitUntil([&] { return !session.sizes().empty() && session.sizes().back() == std::make_pair(300, 200); }));

    // Partly off the screen, in a new colour: the part on the screen goes on.
    XMoveWindow(desk, captured, 1920 - 120, 1080 - 80);
    XSetWindowBackground(desk, captured, 0xff0000);
    XClearWindow(desk, captured);
    XSync(desk, False);
    EXPECT_TRUE(waitUntil([&] { return viewer.pixel(10, 10, win) == 0xff0000 && viewer.pixel(200, 150, win) == 0; }))
        << std::hex << viewer.pixel(10, 10, win) << " " << viewer.pixel(200, 150, win);
    session.state([](Seen& s) { EXPECT_TRUE(s.captureFailures.empty()); });
    EXPECT_EQ(session.sizes().back(), std::make_pair(300, 200));

    XDestroyWindow(desk, captured);
    XSync(desk, False);
    EXPECT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.captureFailures.empty(); }); }));
    std::this_thread::sleep_for(100ms);
    session.state([](Seen& s) { EXPECT_EQ(s.captureFailures, std::vector<int>{104}); });
    XCloseDisplay(desk);
}

TEST(EngineMedia, ACustomBitRateCapsWhatIsSentAndTheStatisticsSayIt) {
    orvo_test::XvfbDisplay controlled("160x120x24");
    orvo_test::XvfbDisplay controller;
    if (!controlled.ok() || !controller.ok()) GTEST_SKIP() << controlled.error() << controller.error();
    // Opened before the capture thread opens its own: libXau's file name
    // lookup is not thread-safe.
    Display* desk = XOpenDisplay(controlled.name().c_str());
    ASSERT_NE(desk, nullptr);
    InProcessRelay relay;
    MediaSession session(controlled.name(), controller.name());
    ASSERT_NO_FATAL_FAILURE(session.connect(relay.address(), "bitrate-room"));
    constexpr std::uint32_t kLimit = 4'000'000;
    auto param = MediaSession::screenParam(30);
    param.frameQuality = 5;
    param.maxCustomBitrate = kLimit;
    param.chromaSampling = 1;
    ASSERT_EQ(session.cd->StartVideoCapture(session.controlled, &param), 0);

    // Noise does not compress: uncapped, 30 such frames a second would be
    // about 18 Mbit/s.
    std::vector<std::uint32_t> noise(160 * 120);
    XImage* image = XCreateImage(desk, DefaultVisual(desk, 0), 24, ZPixmap, 0, reinterpret_cast<char*>(noise.data()),
                                 160, 120, 32, 0);
    std::mt19937 random(7);
    auto paintNoiseFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            for (auto& p : noise) p = random();
            XPutImage(desk, DefaultRootWindow(desk), DefaultGC(desk, 0), image, 0, 0, 0, 0, 160, 120);
            XSync(desk, False);
            std::this_thread::sleep_for(20ms);
        }
    };
    auto statistics = [&] {
        session.state([](Seen& s) { s.controlledStats.clear(); });
        session.cd->RequestStatistics(session.controlled);
        EXPECT_TRUE(waitUntil([&] { return session.state([](Seen& s) { return !s.controlledStats.empty(); }); }));
        return json::parse(session.state([](Seen& s) { return s.controlledStats; }));
    };
    paintNoiseFor(500ms);  // past the first key frame's debt
    statistics();
    paintNoiseFor(2000ms);
    const auto stats = statistics();
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XCloseDisplay(desk);

    // Over the 2 s measured: the rate, plus the quarter second a quiet
    // track may save up, plus one frame sent on the last of the budget.
    const double bound = kLimit * (1 + 0.25 / 2) + 160 * 120 * 4 * 8 / 2.0;
    EXPECT_LE(stats["band_width"].get<double>(), bound);
    EXPECT_GE(stats["band_width"].get<double>(), kLimit * 0.5) << "the budget is used while the screen changes";
    for (const char* key : {"fast_bitrate", "general_bitrate", "hd_bitrate", "bluray_bitrate"}) {
        EXPECT_EQ(stats[key], kLimit) << key;
    }
    EXPECT_EQ(stats["chroma_sampling"], 3) << "the tiles carry full colour";
    EXPECT_EQ(stats["request_chroma_sampling"], 1);
    EXPECT_EQ(stats["codec"], "tile_deflate");
}

}  // namespace
