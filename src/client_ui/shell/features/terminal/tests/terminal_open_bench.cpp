// Opening a new remote terminal from the terminal window's launcher until
// orvo-cli in xterm shows the device's first prompt, beside xterm alone
// being started and mapped on the same display.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QUuid>

#include "client_ui/shell/features/terminal/tests/terminal_launch_rig.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

using client_ui::terminal::testing::LocalTerminalRig;
using client_ui::terminal::testing::runProgram;
using FrameType = shared::terminal::FrameType;

// Points at a local of main, which sets it before the benchmarks run, since benchmark functions
// get no argument but the state.
LocalTerminalRig* rig = nullptr;

template <typename Condition>
bool waitFor(Condition condition, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    // Sockets, bridges and signals are served on this same thread, so events must be processed
    // between checks or nothing waited for could happen. The condition is tested before the
    // deadline, so one that already holds succeeds even with a limit of 0.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

void BM_TerminalLaunchToFirstPrompt(benchmark::State& state) {
    uint32_t session = 100;
    for (auto _ : state) {
        // Baseline for the wait below: with 3 open frames already sent, only a fourth ends it.
        const std::size_t opens = rig->framesOfType(FrameType::open);
        QSignalSpy registered(rig->hosts.get(), &client_ui::terminal::TerminalHostRegistry::linuxHostRegistered);
        client_ui::terminal::launchDeviceTerminal({"dev-1", 8, 0, false, "", true}, rig->hosts.get());
        // The order follows orvo-cli's own steps. Answering the check is a side effect of its
        // condition: it returns true once per request, and waitFor stops at that first true.
        if (!waitFor([&] { return registered.count() == 1; }) || !waitFor([&] { return rig->answerEnvironmentCheck(); }) ||
            !waitFor([&] { return rig->framesOfType(FrameType::open) > opens; })) {
            state.SkipWithError("orvo-cli did not open a session");
            return;
        }
        // A fresh id each round, 101 first, so the binding awaited below can only be this round's.
        ++session;
        rig->answerOpen(session, "remote$ ");
        const QString token = registered.at(0).at(0).toString();
        // The session is bound once orvo-cli took the answer and shows the prompt.
        waitFor([&] {
            const auto* entry = rig->hosts->entry(token);
            return entry && entry->metadata.sessionId == session;
        });
        // Closing is not measured, but it must finish here so that the next round starts with no
        // host for dev-1.
        state.PauseTiming();
        rig->hosts->closeDevice(QStringLiteral("dev-1"), true);
        waitFor([&] { return rig->hosts->hostCount(QStringLiteral("dev-1")) == 0; });
        state.ResumeTiming();
    }
}

void BM_XtermMapped(benchmark::State& state) {
    for (auto _ : state) {
        // A unique title keeps the search from matching another xterm's window.
        const QString title = QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"), {"-T", title, "-e", "sleep", "30"});
        // xdotool's own --sync polls twice a second: ask it in a loop instead.
        waitFor([&] {
            return !runProgram(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", title}).isEmpty();
        });
        state.PauseTiming();
        xterm.kill();
        xterm.waitForFinished(5000);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_TerminalLaunchToFirstPrompt)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_XtermMapped)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    // Qt connects to its display when QApplication is constructed, so the display has to be chosen
    // first.
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    LocalTerminalRig localRig;
    if (const std::string error = localRig.start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    rig = &localRig;
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_TerminalLaunchToFirstPrompt", "BM_XtermMapped", "xterm -e sleep 30, mapped"}});
}
