// Keystroke-to-echo latency of a remote terminal: one key typed into the
// real orvo-cli until it shows on orvo-cli's terminal, through this
// client's connection, the engine stand-in's relay, the server's terminal
// module, termlink and tmux. Beside it, on the same tmux session of the
// controlled side: `tmux send-keys` of one key until `tmux capture-pane`
// shows it (each a process of the desktop user, as a script on the
// controlled machine would drive it). Needs root.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "client_core/terminal/tests/terminal_road.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_program.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

namespace {

using namespace std::chrono_literals;
using terminal_connection::testing::TerminalRoad;

constexpr const char* kSession = "echo-bench";

struct Bench {
    TerminalRoad road;
    std::unique_ptr<orvo_test::PtyProgram> cli;
    std::string error;

    Bench() {
        error = road.start();
        if (!error.empty()) return;
        cli = std::make_unique<orvo_test::PtyProgram>(road.cli({"term", "-d", terminal_connection::testing::kDevice,
                                                                "new", kSession}),
                                                      road.cliEnvironment());
        if (!cli->waitFor("$ ", 60s)) error = "the remote terminal did not open";
    }
    // The desktop user's tmux with `tail`.
    orvo_test::ProcessResult mux(const std::vector<std::string>& tail) {
        const auto command = road.muxCommand(kSession, tail);
        if (!command) return {};
        const std::string uid = std::to_string(road.desktopUser());
        std::vector<std::string> argv{"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"};
        argv.insert(argv.end(), command->begin(), command->end());
        orvo_test::ProcessOptions options;
        options.clearEnvironment = true;
        for (const std::string& entry : road.muxEnvironment()) {
            const std::size_t equals = entry.find('=');
            if (equals != std::string::npos) options.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        options.environment["PATH"] = "/usr/bin:/bin";
        options.timeout = 5s;
        return orvo_test::runProcess(argv, options);
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// Ctrl-U every 30 keys keeps the line short; not timed.
void clearLineIfLong(benchmark::State& state, int& typed, const std::function<void()>& clear) {
    if (typed < 30) return;
    state.PauseTiming();
    clear();
    typed = 0;
    state.ResumeTiming();
}

void BM_RemoteTerminalEcho(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    int typed = 0;
    for (auto _ : state) {
        clearLineIfLong(state, typed, [&] {
            b.cli->type("\x15");
            b.cli->waitFor("$ ", 5s);
        });
        const std::string key(1, static_cast<char>('a' + typed % 26));
        b.cli->type(key);
        if (!b.cli->waitFor(key, 5s)) return state.SkipWithError("the key did not echo");
        ++typed;
    }
    b.cli->type("\x15");
}

void BM_TmuxSendKeysCapture(benchmark::State& state) {
    Bench& b = bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    b.mux({"send-keys", "-t", "%session", "C-u"});
    int typed = 0;
    std::string line;
    for (auto _ : state) {
        clearLineIfLong(state, typed, [&] {
            b.mux({"send-keys", "-t", "%session", "C-u"});
            line.clear();
        });
        const std::string key(1, static_cast<char>('a' + typed % 26));
        line += key;
        if (b.mux({"send-keys", "-t", "%session", "-l", key}).exitCode != 0) {
            return state.SkipWithError("tmux send-keys failed");
        }
        bool shown = false;
        for (int poll = 0; poll < 500 && !shown; ++poll) {
            const auto pane = b.mux({"capture-pane", "-p", "-t", "%session"});
            std::string last = pane.out;
            while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
            last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
            shown = last.size() >= line.size() && last.compare(last.size() - line.size(), line.size(), line) == 0;
        }
        if (!shown) return state.SkipWithError("tmux never showed the key");
        ++typed;
    }
}

BENCHMARK(BM_RemoteTerminalEcho)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_TmuxSendKeysCapture)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    utils::setLogLevel(utils::kLogWarn);
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_RemoteTerminalEcho", "BM_TmuxSendKeysCapture",
          "tmux send-keys of one key, then capture-pane until it shows, as the desktop user on the controlled side"}});
}
