// The processor time an open session window takes while nothing happens,
// beside an idle xterm and a bare Xlib window, in the same run: each side's
// own processor time over the same wall-clock span.
//
// Two forms. In this process (any user): the session window over a
// recording peer, no stream at all. On the whole road (root only): orvo's
// session window in a real session showing a still remote desktop that the
// engine stand-in streams, beside a bare Xlib window that the engine
// stand-in paints the same still desktop into and an idle xterm, all on the
// controller's display at once (session_window_road.sh --idle-bench).
#include "client_ui/shell/features/video_ui/tests/bench_session_window.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_qt_display.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSpanMs = 2000;

// Time a process's threads have spent on a processor so far, in
// milliseconds (the scheduler's nanosecond count, summed over threads).
double processCpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double onCpuNs = 0;
            if (stat >> onCpuNs) total += onCpuNs / 1e6;
        }
        closedir(dir);
    }
    return total;
}

// Runs the event loop for the span; the processor time of `pid` (0: this
// process) in it, as a share of the span in percent.
double idleShare(pid_t pid) {
    if (!pid) pid = getpid();
    const double before = processCpuMs(pid);
    QElapsedTimer span;
    span.start();
    QEventLoop loop;
    QTimer::singleShot(kSpanMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double used = processCpuMs(pid) - before;
    return 100.0 * used / static_cast<double>(span.elapsed());
}

void report(benchmark::State& state, double share) {
    // Reported as time so that the pair's ratio compares the shares.
    state.SetIterationTime(share / 100.0);
    state.counters["cpu_percent"] = share;
}

void BM_SessionWindowIdle(benchmark::State& state) {
    client_ui::video_ui::bench::SessionWindow session;
    auto* content = session.content;
    content->setNetworkStatusShown(true);
    content->updateStatisticsBall({});
    idleShare(0);  // settle
    for (auto _ : state) report(state, idleShare(0));
}

// A child process: a bare Xlib window, mapped, waiting for events.
pid_t startBareWindow() {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    Display* display = XOpenDisplay(nullptr);
    if (!display) _exit(1);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 640, 0, 0, 0);
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    for (;;) XNextEvent(display, &event);
}

void BM_BareXlibWindowIdle(benchmark::State& state) {
    const pid_t pid = startBareWindow();
    idleShare(pid);
    for (auto _ : state) report(state, idleShare(pid));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void BM_XtermIdle(benchmark::State& state) {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("xterm", "xterm", "-geometry", "120x40", "-e", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    idleShare(pid);
    for (auto _ : state) report(state, idleShare(pid));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// ---- The whole road: a still remote desktop streamed to each window.

constexpr int kRoadRounds = 3;
constexpr int kRoadSpanSeconds = 5;

struct RoadShares {
    std::map<std::string, std::vector<double>> percentBySide;
    std::string error;
};

// Runs the road once for all three sides; its "idle_cpu round=N side=S
// percent=P" lines.
const RoadShares& roadShares() {
    static const RoadShares shares = [] {
        RoadShares out;
        if (geteuid() != 0) {
            out.error = "the road needs root";
            return out;
        }
        const std::string road = std::string(ORVO_TEST_SUPPORT_DIR) +
                                 "/../../src/client_ui/shell/features/video_ui/tests/session_window_road.sh";
        orvo_test::ProcessOptions options;
        options.timeout = std::chrono::seconds(300);
        const orvo_test::ProcessResult run = orvo_test::runProcess(
            {road, ORVO_BINARY_DIR, "--idle-bench", std::to_string(kRoadSpanSeconds), std::to_string(kRoadRounds)},
            options);
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto side = line.find(" side=");
            const auto percent = line.find(" percent=");
            if (line.rfind("idle_cpu ", 0) != 0 || side == std::string::npos || percent == std::string::npos) continue;
            out.percentBySide[line.substr(side + 6, percent - side - 6)].push_back(std::stod(line.substr(percent + 9)));
        }
        if (out.percentBySide.size() != 3)
            out.error = "the road measured nothing: " + run.out.substr(0, 2000) + run.err;
        return out;
    }();
    return shares;
}

void reportRoadSide(benchmark::State& state, const char* side) {
    const RoadShares& shares = roadShares();
    if (!shares.error.empty()) return state.SkipWithError(shares.error.c_str());
    const std::vector<double>& rounds = shares.percentBySide.at(side);
    std::size_t round = 0;
    for (auto _ : state) report(state, rounds.at(round++ % rounds.size()));
}

void BM_SessionWindowStillStream(benchmark::State& state) { reportRoadSide(state, "session_window"); }
void BM_BareWindowStillStream(benchmark::State& state) { reportRoadSide(state, "bare_window"); }
void BM_XtermBesideStillStream(benchmark::State& state) { reportRoadSide(state, "xterm"); }

BENCHMARK(BM_SessionWindowIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XtermIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareXlibWindowIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionWindowStillStream)->UseManualTime()->Iterations(kRoadRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XtermBesideStillStream)->UseManualTime()->Iterations(kRoadRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowStillStream)->UseManualTime()->Iterations(kRoadRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_SessionWindowIdle", "BM_XtermIdle", "an idle xterm, no stream (time = share of one core)"},
         {"BM_SessionWindowIdle", "BM_BareXlibWindowIdle", "a bare Xlib window, no stream (time = share of one core)"},
         {"BM_SessionWindowStillStream", "BM_XtermBesideStillStream",
          "an idle xterm beside the still stream (time = share of one core)"},
         {"BM_SessionWindowStillStream", "BM_BareWindowStillStream",
          "the engine stand-in painting the same still :99 into a bare Xlib window (time = share of one core; goal "
          "ratio >= 0.5)"}});
}
