// Bulk output through termlink beside tmux attached directly on a
// pseudo-terminal: both read the same tmux session while it prints the
// same amount of `yes` output, and the throughput ratio is printed last.
// Set ORVO_TERMLINK_BENCH_MIB to change the amount (default 100 MiB). The
// same pair also measures the echo of single keystrokes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;
const char* kTmux = "/usr/bin/tmux";

std::size_t benchBytes() {
    const char* mib = std::getenv("ORVO_TERMLINK_BENCH_MIB");
    return static_cast<std::size_t>(mib ? std::atoi(mib) : 100) << 20;
}

struct Setup {
    Setup() {
        dir = fs::temp_directory_path() / ("termlink-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        config = (dir / "orvo-mux.conf").string();
        std::ofstream(config) << "set -g status off\n";
        session = "bench" + std::to_string(::getpid());
        // Where termlink puts tmux's socket too: the user's runtime folder.
        const std::string runtime = "/run/user/" + std::to_string(::geteuid());
        fs::create_directories(runtime);
        ::setenv("TMUX_TMPDIR", runtime.c_str(), 1);
        ::unsetenv("TMUX");
        run({"new-session", "-d", "-s", session, "-x", "120", "-y", "40", "bash --noprofile --norc -i"});
    }
    ~Setup() {
        run({"kill-server"});
        fs::remove_all(dir);
    }
    void run(std::vector<std::string> args) const {
        std::string command = std::string(kTmux) + " -L orvo-terminal-" + session + " -f " + config;
        for (const auto& a : args) command += " '" + a + "'";
        std::system((command + " >/dev/null 2>&1").c_str());
    }
    fs::path dir;
    std::string config;
    std::string session;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Reads `fd` until the marker shows up; false on end of stream.
bool readUntil(int fd, const std::string& marker) {
    std::string tail;
    char chunk[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) return false;
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got <= 0) return false;
        tail.append(chunk, static_cast<std::size_t>(got));
        if (tail.find(marker) != std::string::npos) return true;
        if (tail.size() > marker.size() * 4) tail.erase(0, tail.size() - marker.size() * 4);
    }
}

std::string command(int round) {
    return "yes | head -c " + std::to_string(benchBytes()) + "; echo DONE-$((" + std::to_string(round) + "+1000))\r";
}

std::string marker(int round) { return "DONE-" + std::to_string(round + 1000); }

// One keystroke and its echo, repeated: what a user feels while typing.
template <typename Write>
void echoRounds(benchmark::State& state, int readFd, Write write) {
    for (auto _ : state) {
        write("a");
        if (!readUntil(readFd, "a")) state.SkipWithError("no echo");
    }
    write("\x15");  // Ctrl-U: clears the typed line
}

void BM_TmuxAttachedOnPty(benchmark::State& state) {
    Setup& s = setup();
    int master = -1;
    winsize size{40, 120, 0, 0};
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        std::string socket = "orvo-terminal-" + s.session;
        ::execl(kTmux, kTmux, "-L", socket.c_str(), "-f", s.config.c_str(), "attach", "-t", s.session.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (state.range(0) == 1) {
        readUntil(master, "\x1b[?1049h");
        echoRounds(state, master, [&](const std::string& keys) { ::write(master, keys.data(), keys.size()); });
    } else {
        int round = 0;
        for (auto _ : state) {
            const std::string line = command(round);
            ::write(master, line.data(), line.size());
            if (!readUntil(master, marker(round))) state.SkipWithError("tmux output ended");
            ++round;
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes()));
    }
    ::kill(child, SIGHUP);
    ::waitpid(child, nullptr, 0);
    ::close(master);
}

void BM_Termlink(benchmark::State& state) {
    Setup& s = setup();
    int in[2], out[2], ctl[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ctl);
    const std::string program = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "termlink").string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[1], 0);
        ::dup2(out[1], 1);
        ::dup2(ctl[1], 3);
        ::execl(program.c_str(), program.c_str(), "--shell", "bash", "--cols", "120", "--rows", "40", "--ctl-handle",
                "3", "--orvo-mux-session", s.session.c_str(), "--orvo-mux-config", s.config.c_str(),
                "--orvo-mux-executable", kTmux, "--orvo-mux-attach-existing", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[1]);
    ::close(out[1]);
    ::close(ctl[1]);
    if (state.range(0) == 1) {
        readUntil(out[0], "\x1b[?1049h");
        echoRounds(state, out[0], [&](const std::string& keys) { ::write(in[0], keys.data(), keys.size()); });
    } else {
        int round = 100;
        for (auto _ : state) {
            const std::string line = command(round);
            ::write(in[0], line.data(), line.size());
            if (!readUntil(out[0], marker(round))) state.SkipWithError("termlink output ended");
            ++round;
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes()));
    }
    ::write(ctl[0], "\x02", 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {in[0], out[0], ctl[0]}) ::close(fd);
}

// Argument 0: bulk output; 1: keystroke echo.
BENCHMARK(BM_TmuxAttachedOnPty)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Termlink)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TmuxAttachedOnPty)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Termlink)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Prints both throughputs and their ratio after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool termlink = run.benchmark_name().find("Termlink") != std::string::npos;
            if (run.benchmark_name().find("/1/") != std::string::npos) {
                (termlink ? termlinkEchoUs_ : directEchoUs_) = run.GetAdjustedRealTime();
                continue;
            }
            const double seconds = run.GetAdjustedRealTime() / 1000.0;
            (termlink ? termlink_ : direct_) = seconds > 0 ? static_cast<double>(benchBytes()) / seconds : 0;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("keystroke echo (mean): tmux attached directly %.0f us, termlink %.0f us; difference %.0f us\n",
                    directEchoUs_, termlinkEchoUs_, termlinkEchoUs_ - directEchoUs_);
        if (direct_ > 0) {
            std::printf("bulk MiB/s: tmux attached directly %.1f, termlink %.1f; ratio termlink/direct %.2f\n",
                        direct_ / 1048576, termlink_ / 1048576, termlink_ / direct_);
        }
    }

private:
    double direct_ = 0;
    double termlink_ = 0;
    double directEchoUs_ = 0;
    double termlinkEchoUs_ = 0;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
