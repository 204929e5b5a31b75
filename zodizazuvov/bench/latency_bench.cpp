// End-to-end latency of a screen change on loopback at 1920x1080: a square
// is filled on the controlled Xvfb and the time until its colour shows on
// the controller's Xvfb is taken by polling one pixel every 0.5 ms. 100
// changes at random gaps of 50 to 150 ms per run. The engine's controlled
// side, its controller and the relay run as three processes
// (zodizazuvov_peer, zodizazuvov_relay), as they do for a user. The same
// run measures two peers the same way: x11vnc viewed by xtigervncviewer
// (raw encoding), and ffmpeg x11grab with libx264 ultrafast/zerolatency
// through socat into ffplay. Each run's time is the median of its changes,
// so the ratios printed last are ratios of medians.
//
//   zodizazuvov_latency_bench [--benchmark_filter=...]
//
// Arguments: the square's side (200: a small change, 1080: the height of
// the screen, so the change covers most of it). Counters: p50_ms and p90_ms
// of the changes, cpu_ms the CPU the carrying processes (not the X servers,
// not the probe) spent per change, missed changes that never showed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zodizazuvov/tests/engine_test_support.h"
#include "zodizazuvov/tests/peer_process.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_display.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zodizazuvov::testing::XClient;

constexpr int kChanges = 100;

// Lossy peers change colours a little.
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 48) return false;
    }
    return true;
}

// CPU seconds of a process and its threads, from /proc.
double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The measurement shared by all three: `cpu` reports the carrying
// processes' CPU seconds so far.
void measure(benchmark::State& state, XClient& desk, XClient& viewer, const std::function<double()>& cpu) {
    const int side = static_cast<int>(state.range(0));
    const int x = side >= 1080 ? 0 : 600;
    const int y = side >= 1080 ? 0 : 400;
    const int probeX = x + side / 2;
    const int probeY = y + side / 2;
    const std::uint32_t colours[] = {0xd02020, 0x20d020, 0x2020d0, 0xd0d020, 0x20d0d0, 0xd020d0};
    // Warm up until the first change shows, so start-up does not count.
    desk.fill(0x000000, 0, 0, 1920, 1080);
    desk.fill(0xffffff, x, y, side, side);
    const auto ready = Clock::now() + 20s;
    while (!near(viewer.pixel(probeX, probeY), 0xffffff) && Clock::now() < ready) std::this_thread::sleep_for(5ms);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(50, 150);
    std::vector<double> latencies;
    int missed = 0;
    const double cpuBefore = cpu();
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            const std::uint32_t colour = colours[i % 6];
            desk.fill(colour, x, y, side, side);
            const auto start = Clock::now();
            const auto deadline = start + 2s;
            bool shown = false;
            while (Clock::now() < deadline) {
                if (near(viewer.pixel(probeX, probeY), colour)) {
                    shown = true;
                    break;
                }
                std::this_thread::sleep_for(500us);
            }
            if (!shown) {
                ++missed;
                continue;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(latencies.begin(), latencies.end());
        state.SetIterationTime(latencies.empty() ? 2.0 : latencies[latencies.size() / 2] / 1000.0);
    }
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    state.counters["p50_ms"] = percentile(0.5);
    state.counters["p90_ms"] = percentile(0.9);
    state.counters["cpu_ms"] = (cpu() - cpuBefore) * 1000.0 / kChanges;
    state.counters["missed"] = missed;
}

struct Screens {
    orvo_test::XvfbDisplay desk;
    orvo_test::XvfbDisplay viewer;
};

// ---------------------------------------------------------------- engine --

void BM_EngineLatency(benchmark::State& state) {
    using zodizazuvov::testing::ChildLines;
    Screens screens;
    if (!screens.desk.ok() || !screens.viewer.ok()) return state.SkipWithError("no Xvfb");
    zodizazuvov::testing::RelayChild relay;
    const std::string peer = zodizazuvov::testing::peerProgram();
    ChildLines controlled({peer, "controlled"}, {{"ZODIZAZUVOV_PEER_DISPLAY", screens.desk.name()}});
    ChildLines controller({peer, "controller"}, {{"ZODIZAZUVOV_PEER_DISPLAY", screens.viewer.name()}});
    controlled.request("init");
    controller.request("init");
    const long room = controlled.request("create latency " + relay.address());
    if (!controlled.expect("room " + std::to_string(room) + " 2")) return state.SkipWithError("no room");
    const long session = controller.request("login latency " + relay.address());
    if (!controller.expect("room " + std::to_string(session) + " 2")) return state.SkipWithError("no login");
    controller.request("start " + std::to_string(session));
    if (!controller.expect("peer " + std::to_string(session) + " 5")) return state.SkipWithError("no session");
    if (controlled.request("screen " + std::to_string(room) + " 0 60") != 0 ||
        controller.request("window " + std::to_string(session) + " 0 1920 1080") != 0) {
        return state.SkipWithError("no video");
    }
    {
        XClient desk(screens.desk.name());
        XClient viewer(screens.viewer.name());
        measure(state, desk, viewer, [&] {
            return cpuSecondsOf(controlled.pid()) + cpuSecondsOf(controller.pid()) + cpuSecondsOf(relay.pid());
        });
    }
    controller.write("quit");
    controlled.write("quit");
    controller.terminate();
    controlled.terminate();
    relay.stop();
}
BENCHMARK(BM_EngineLatency)->Arg(200)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- peers --

// Ports of this run; every measurement gets its own, so a peer of the
// previous one still closing cannot take them.
std::string freePort(int offset) {
    static int round = 0;
    return std::to_string(20000 + (::getpid() % 5000) * 2 + 10000 + offset + 10 * (round++ % 100));
}

// Waits until something listens on the loopback TCP port (from
// /proc/net/tcp: connecting to find out would be taken as the one client).
bool waitListening(const std::string& port, std::chrono::seconds timeout = 20s) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(std::stoi(port)));
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

orvo_test::ProcessOptions quiet(const std::string& display) {
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = display;
    return options;
}

void BM_X11vncLatency(benchmark::State& state) {
    Screens screens;
    if (!screens.desk.ok() || !screens.viewer.ok()) return state.SkipWithError("no Xvfb");
    const std::string port = freePort(1);
    orvo_test::BackgroundProcess server({"x11vnc", "-display", screens.desk.name(), "-nopw", "-shared", "-forever",
                                         "-threads", "-wait", "1", "-defer", "1", "-nonap", "-quiet", "-localhost",
                                         "-rfbport", port},
                                        quiet(screens.desk.name()));
    if (!waitListening(port)) return state.SkipWithError("x11vnc does not listen");
    orvo_test::BackgroundProcess viewer({"xtigervncviewer", "-FullScreen=1", "-PreferredEncoding=raw", "-AutoSelect=0",
                                         "-FullColor=1", "127.0.0.1::" + port},
                                        quiet(screens.viewer.name()));
    XClient desk(screens.desk.name());
    XClient view(screens.viewer.name());
    measure(state, desk, view, [&] { return cpuSecondsOf(server.pid()) + cpuSecondsOf(viewer.pid()); });
}
BENCHMARK(BM_X11vncLatency)->Arg(200)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegLatency(benchmark::State& state) {
    Screens screens;
    if (!screens.desk.ok() || !screens.viewer.ok()) return state.SkipWithError("no Xvfb");
    const std::string viewerPort = freePort(2);
    const std::string relayPort = freePort(3);
    orvo_test::BackgroundProcess player({"ffplay", "-loglevel", "quiet", "-fflags", "nobuffer", "-flags", "low_delay",
                                         "-framedrop", "-fs", "-f", "mpegts", "tcp://127.0.0.1:" + viewerPort + "?listen"},
                                        quiet(screens.viewer.name()));
    if (!waitListening(viewerPort)) return state.SkipWithError("ffplay does not listen");
    orvo_test::BackgroundProcess socat({"socat", "TCP-LISTEN:" + relayPort + ",bind=127.0.0.1,reuseaddr",
                                        "TCP:127.0.0.1:" + viewerPort},
                                       quiet(screens.desk.name()));
    if (!waitListening(relayPort)) return state.SkipWithError("socat does not listen");
    orvo_test::BackgroundProcess encoder({"ffmpeg", "-loglevel", "quiet", "-f", "x11grab", "-draw_mouse", "0",
                                          "-framerate", "60", "-video_size", "1920x1080", "-i", screens.desk.name(),
                                          "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-f",
                                          "mpegts", "tcp://127.0.0.1:" + relayPort},
                                         quiet(screens.desk.name()));
    XClient desk(screens.desk.name());
    XClient view(screens.viewer.name());
    measure(state, desk, view, [&] {
        return cpuSecondsOf(player.pid()) + cpuSecondsOf(socat.pid()) + cpuSecondsOf(encoder.pid());
    });
}
BENCHMARK(BM_FfmpegLatency)->Arg(200)->Arg(1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_EngineLatency", "BM_X11vncLatency",
          "x11vnc -nopw -shared -forever -threads -wait 1 -defer 1 -nonap, xtigervncviewer raw encoding"},
         {"BM_EngineLatency", "BM_FfmpegLatency",
          "ffmpeg -f x11grab -draw_mouse 0 libx264 ultrafast zerolatency | socat | ffplay -fflags nobuffer -flags low_delay"}});
}
