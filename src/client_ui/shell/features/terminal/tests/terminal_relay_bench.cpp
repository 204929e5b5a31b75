// Bulk output through a remote terminal: `cat` of a 50 MiB text file in a
// terminal that the terminal window opened (its launcher starting orvo-cli,
// orvo-cli's bridge in this client, the client core's terminal connection,
// the engine stand-in's relay, the server's terminal module, termlink and
// tmux as a test user), until the terminal has received the end marker that
// follows the file. Beside it, in the same run, the same `cat` in a local
// tmux pane whose client runs on a pseudo-terminal read through socat.
//
// The command is typed at each terminal's keyboard. Both terminals are the
// same: socat holding the client program (orvo-cli,
// or tmux attach) on a pseudo-terminal and copying what it writes into a
// FIFO that this program reads on a thread of its own. The launcher of the
// window is pointed at a script that starts that socat in place of xterm,
// so that the emulator's drawing does not count on one side only.
//
// Threading: the client core, the bridges and the window run on the GUI
// thread, as in the client; the controlled side has its own thread; each
// terminal's FIFO is read on its own thread. Needs root.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "client_core/main/client_core.h"
#include "client_core/terminal/model/terminal_management_model.h"
#include "client_core/terminal/presenter/terminal_management_presenter.h"
#include "client_core/terminal/tests/terminal_road.h"
#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/terminal/terminal_main_window.h"
#include "client_ui/shell/features/terminal/tests/terminal_launch_rig.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_qt_display.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using terminal_connection::testing::kDevice;

constexpr std::size_t kFileBytes = 50u << 20;
constexpr int kLineCharacters = 79;  // each line fits one row of the pane
constexpr const char* kRemoteSession = "session1";
constexpr const char* kPeerSession = "bench";
// Both terminals' size (socat leaves its pseudo-terminal at 0x0, which
// each side would read as a default of its own).
constexpr unsigned short kColumns = 120;
constexpr unsigned short kRows = 40;

// The bench's terminal emulator, in the launcher's place: the command after
// "--" on a pseudo-terminal, what it writes copied by socat into one FIFO,
// its keyboard read from another (both held open by the bench, so that
// socat never sees their end).
constexpr const char* kTerminalScript = R"(#!/bin/sh
while [ "$#" -gt 0 ]; do
    case "$1" in
        --title=*) shift ;;
        --) shift; break ;;
        *) exit 2 ;;
    esac
done
exec socat EXEC:"$*",pty,setsid,ctty,stderr "OPEN:$ORVO_BENCH_TERMINAL_KEYS,rdonly!!OPEN:$ORVO_BENCH_TERMINAL_SCREEN,wronly"
)";

// Runs the event loop until `condition` holds or `limit` passes.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition() || Clock::now() > deadline) loop.quit();
    });
    tick.start(5);
    if (!condition()) loop.exec();
    return condition();
}

// What a terminal received through its FIFO: counted, and watched for one
// marker at a time, on a thread of its own (the GUI thread relays the
// remote side's output and must not read as well).
class TerminalSink {
public:
    // FIFOs named `name`.screen and `name`.keys below `folder`.
    TerminalSink(const fs::path& folder, const std::string& name)
        : screen_(folder / (name + ".screen")), keys_(folder / (name + ".keys")) {
        ::mkfifo(screen_.c_str(), 0600);
        ::mkfifo(keys_.c_str(), 0600);
        // Read and write: each FIFO stays open across its peers, never at EOF.
        fd_ = ::open(screen_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        keysFd_ = ::open(keys_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) reader_ = std::thread([this] { read(); });
    }
    ~TerminalSink() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        if (keysFd_ >= 0) ::close(keysFd_);
    }
    bool ok() const { return fd_ >= 0 && keysFd_ >= 0; }
    // socat's second address: reads the keys, writes the screen.
    std::string socatAddress() const {
        return "OPEN:" + keys_.string() + ",rdonly!!OPEN:" + screen_.string() + ",wronly";
    }
    const fs::path& screen() const { return screen_; }
    const fs::path& keys() const { return keys_; }

    // From now on: bytes counted from zero, `marker` looked for.
    void expect(const std::string& marker) {
        std::lock_guard lock(mutex_);
        marker_ = marker;
        tail_.clear();
        bytes_ = 0;
        seenAt_.reset();
    }
    // Keys typed at the terminal's keyboard.
    void type(const std::string& keys) { (void)!::write(keysFd_, keys.data(), keys.size()); }
    std::optional<Clock::time_point> seenAt() const {
        std::lock_guard lock(mutex_);
        return seenAt_;
    }
    std::uint64_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    void read() {
        std::vector<char> buffer(1 << 16);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n <= 0) continue;
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            bytes_ += static_cast<std::uint64_t>(n);
            if (seenAt_ || marker_.empty()) continue;
            tail_.append(buffer.data(), static_cast<std::size_t>(n));
            if (tail_.find(marker_) != std::string::npos) {
                seenAt_ = now;
            } else if (tail_.size() >= marker_.size()) {
                tail_.erase(0, tail_.size() - marker_.size() + 1);
            }
        }
    }

    fs::path screen_;
    fs::path keys_;
    int fd_ = -1;
    int keysFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string marker_;
    std::string tail_;
    std::uint64_t bytes_ = 0;
    std::optional<Clock::time_point> seenAt_;
};

// Sets the size of the terminal that `pid` reads as its standard input;
// the terminal signals the change to the program.
bool setTerminalSize(pid_t pid, unsigned short columns = kColumns, unsigned short rows = kRows) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    const bool done = ::ioctl(fd, TIOCSWINSZ, &size) == 0;
    ::close(fd);
    return done;
}

// The first child of `pid` (socat's program), or -1.
pid_t firstChild(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = -1;
    return children >> child ? child : -1;
}

// Printable lines from a fixed seed, so that both sides print the same.
void writeTextFile(const fs::path& path) {
    std::mt19937 random(49);
    std::uniform_int_distribution<int> letter(0x21, 0x7e);
    std::string line(kLineCharacters + 1, '\n');
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += line.size()) {
        for (int i = 0; i < kLineCharacters; ++i) line[i] = static_cast<char>(letter(random));
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// The road as the terminal window's road test builds it, plus the bench's
// terminals, the file and the local tmux peer.
struct Bench {
    orvo_test::TempDir work{"orvo-terminal-relay-bench-"};
    terminal_connection::testing::ControlledTerminalSide controlled;
    orvo_test::BusinessBackend backend;
    orvo_test::QtUiDelegate delegate;
    std::unique_ptr<client_core::ClientCore> core;
    std::unique_ptr<terminal_connection::TerminalConnectionRegistry> connections;
    std::unique_ptr<client_ui::terminal::testing::LocalTerminalRig> rig;
    QPointer<client_ui::terminal::TerminalMainWindow> window;
    std::unique_ptr<TerminalSink> remoteSink;
    std::unique_ptr<TerminalSink> peerSink;
    std::unique_ptr<orvo_test::BackgroundProcess> peerTerminal;
    pid_t peerClient = -1;
    // The tmux program of each side with its socket and configuration.
    std::vector<std::string> remoteMux;
    std::vector<std::string> peerMux;
    int markers = 1000;

    fs::path file() const { return work.path() / "fifty.txt"; }

    std::string start() {
        if (::geteuid() != 0) return "needs root: the terminals run as a test user";
        ::chmod(work.path().c_str(), 0755);
        writeTextFile(file());
        ::chmod(file().c_str(), 0644);
        if (std::string e = controlled.start(); !e.empty()) return e;
        if (std::string e = startBackend(); !e.empty()) return e;
        core = std::make_unique<client_core::ClientCore>(&delegate);
        if (core->streamerController()->init(L"", L"termrelay") != 0) return "the controller engine did not start";
        connections = std::make_unique<terminal_connection::TerminalConnectionRegistry>(
            std::make_shared<terminal_connection::testing::ListedDeviceHost>());
        rig = std::make_unique<client_ui::terminal::testing::LocalTerminalRig>();
        if (std::string e = rig->start(true); !e.empty()) return e;
        rig->bridgeConnections = connections.get();
        remoteSink = std::make_unique<TerminalSink>(work.path(), "remote");
        peerSink = std::make_unique<TerminalSink>(work.path(), "peer");
        if (!remoteSink->ok() || !peerSink->ok()) return "the terminals' FIFOs did not open";
        if (std::string e = pointLauncherAtBenchTerminal(); !e.empty()) return e;
        if (std::string e = openRemoteTerminal(); !e.empty()) return e;
        return startPeer();
    }

    ~Bench() {
        peerTerminal.reset();
        if (!peerMux.empty()) mux(peerMux, {"kill-server"});
        delete window.data();
        if (rig && rig->hosts) rig->hosts->closeDevice(QString::fromLatin1(kDevice), true);
        rig.reset();
        connections.reset();
        if (core) {
            core.reset();
            shared::business_api::stop();
        }
    }

    std::string startBackend() {
        if (!backend.ok() || !backend.writeClientSettings(work.path() / "backend.ini")) return "no backend stand-in";
        backend.setRoutes(std::string("{\"/api/v1/room/join/by_device/") + kDevice +
                          "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":{\"token\":\"" +
                          terminal_connection::testing::kToken + "\",\"signaling_list\":[\"" +
                          controlled.relayAddress() +
                          "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}}}");
        if (!shared::business_api::applyBackendSettingsFile(work.path() / "backend.ini")) return "backend settings";
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", work.path() / "cache");
        return "";
    }

    // The launcher looks for orvo-cli and its script in one folder: the
    // real orvo-cli linked there beside the bench's terminal script.
    std::string pointLauncherAtBenchTerminal() {
        const fs::path programs = work.path() / "programs";
        fs::create_directories(programs / "terminal-launcher");
        std::error_code ignored;
        fs::create_symlink(fs::path(orvo_test_binary_dir()) / "bin" / "orvo-cli", programs / "orvo-cli", ignored);
        const fs::path script = programs / "terminal-launcher" / "xdg-terminal-exec";
        std::ofstream(script) << kTerminalScript;
        ::chmod(script.c_str(), 0755);
        qputenv("ORVO_BENCH_TERMINAL_SCREEN", QByteArray::fromStdString(remoteSink->screen().string()));
        qputenv("ORVO_BENCH_TERMINAL_KEYS", QByteArray::fromStdString(remoteSink->keys().string()));
        client_ui::terminal::setLauncherProgramDirectory(QString::fromStdString(programs.string()));
        return fs::exists(programs / "orvo-cli") ? "" : "orvo-cli is not built";
    }

    // The window of the device opens its first session by itself.
    std::string openRemoteTerminal() {
        QSignalSpy registered(rig->hosts.get(), &client_ui::terminal::TerminalHostRegistry::linuxHostRegistered);
        auto post = [](std::function<void()> task, uint32_t delayMs) {
            client_core::ClientCore::instance()->postMainThreadTask(std::move(task), delayMs);
        };
        auto presenter = std::make_unique<terminal_management::TerminalManagementPresenter>(
            std::make_unique<terminal_management::TerminalManagementModel>(kDevice, connections.get(), post), post,
            [](const std::string&) { return std::wstring(L"Controlled"); });
        window = new client_ui::terminal::TerminalMainWindow(kDevice, 8, rig->hosts.get(), std::move(presenter));
        window->show();
        if (!waitFor([&] { return registered.count() == 1; }, 90s)) return "orvo-cli did not register";
        const auto* host = rig->hosts->entry(registered.at(0).at(0).toString());
        if (!host || !setTerminalSize(static_cast<pid_t>(host->metadata.processId))) return "orvo-cli has no terminal";
        std::optional<std::vector<std::string>> remote;
        if (!waitFor([&] { return (remote = controlled.muxCommand(kRemoteSession, {})).has_value(); })) {
            return "tmux on the controlled side holds no session";
        }
        remoteMux = *remote;
        return roundTrip(*remoteSink) ? "" : "the remote shell did not answer";
    }

    // A tmux server of its own for the peer, with the controlled side's
    // program, configuration and environment, run as the same user.
    std::string startPeer() {
        if (remoteMux.size() < 5 || remoteMux[1] != "-L") return "no tmux command line to copy";
        peerMux = remoteMux;
        peerMux[2] = "orvo-relay-bench-" + std::to_string(::getpid());
        if (mux(peerMux, {"new-session", "-d", "-s", kPeerSession}).exitCode != 0) {
            return "the peer's tmux did not start";
        }
        peerTerminal = attachPeerClient(*peerSink, kColumns, kRows, peerClient);
        if (!peerTerminal) return "the peer's tmux client has no terminal";
        return roundTrip(*peerSink) ? "" : "the local tmux shell did not answer";
    }

    // A tmux client of the peer's session in a socat terminal of that size
    // whose screen goes to `sink`; null when it did not start.
    std::unique_ptr<orvo_test::BackgroundProcess> attachPeerClient(TerminalSink& sink, unsigned short columns,
                                                                   unsigned short rows, pid_t& client) const {
        auto terminal = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"socat", "EXEC:" + joined(peerSessionClient()) + ",pty,setsid,ctty,stderr",
                                     sink.socatAddress()},
            muxOptions());
        if (!waitFor([&] { return (client = firstChild(terminal->pid())) > 0; }, 10s) ||
            !waitFor([&] { return setTerminalSize(client, columns, rows); }, 10s)) {
            return nullptr;
        }
        return terminal;
    }

    std::vector<std::string> peerSessionClient() const {
        std::vector<std::string> argv = desktopUserPrefix();
        argv.insert(argv.end(), peerMux.begin(), peerMux.end());
        argv.insert(argv.end(), {"attach-session", "-t", kPeerSession});
        return argv;
    }

    std::vector<std::string> desktopUserPrefix() const {
        const std::string uid = std::to_string(controlled.desktopUser());
        return {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"};
    }
    static std::string joined(const std::vector<std::string>& words) {
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
        return line;
    }
    orvo_test::ProcessOptions muxOptions() const {
        orvo_test::ProcessOptions options;
        options.clearEnvironment = true;
        for (const std::string& entry : controlled.muxEnvironment()) {
            const std::size_t equals = entry.find('=');
            if (equals != std::string::npos) options.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        options.environment["PATH"] = "/usr/bin:/bin";
        options.timeout = 10s;
        return options;
    }
    // `base` (a tmux program with its socket and configuration) with `tail`,
    // as the desktop user.
    orvo_test::ProcessResult mux(const std::vector<std::string>& base, const std::vector<std::string>& tail) const {
        std::vector<std::string> argv = desktopUserPrefix();
        argv.insert(argv.end(), base.begin(), base.end());
        argv.insert(argv.end(), tail.begin(), tail.end());
        return orvo_test::runProcess(argv, muxOptions());
    }
    // The tmux server's processor time so far, in seconds.
    double muxServerSeconds(const std::vector<std::string>& base) const {
        const std::string pid = mux(base, {"display-message", "-p", "#{pid}"}).out;
        std::ifstream stat("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoull(field);
            if (i == 15) system = std::stoull(field);
        }
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::string clients(const std::vector<std::string>& base) const {
        return mux(base, {"list-clients", "-F", "#{client_termname} #{client_width}x#{client_height}"}).out;
    }
    std::string paneSize(const std::vector<std::string>& base) const {
        std::string out = mux(base, {"display-message", "-p", "#{pane_width}x#{pane_height}"}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // An echo answered through `sink`: the shell reads and the road carries.
    bool roundTrip(TerminalSink& sink) {
        // The shell's first prompt may come after the first keys: type again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int n = ++markers;
            sink.expect("READY-" + std::to_string(n));
            sink.type("echo READY-$((" + std::to_string(n - 1) + "+1))\r");
            if (waitFor([&] { return sink.seenAt().has_value(); }, 3s)) return true;
        }
        return false;
    }

    struct Received {
        double muxSeconds = 0;    // the tmux server's processor time meanwhile
        double seconds = -1;      // from the keys until the marker after the file; negative: not within the limit
        std::uint64_t bytes = 0;  // what the terminal received meanwhile
    };
    Received catFile(TerminalSink& sink, const std::vector<std::string>& muxBase) {
        const double muxBefore = muxServerSeconds(muxBase);
        const int n = ++markers;
        sink.expect("END-" + std::to_string(n));
        const auto begin = Clock::now();
        sink.type("cat " + file().string() + "; echo END-$((" + std::to_string(n - 1) + "+1))\r");
        if (!waitFor([&] { return sink.seenAt().has_value(); }, 600s)) return {};
        Received received;
        received.seconds = std::chrono::duration<double>(*sink.seenAt() - begin).count();
        received.bytes = sink.bytes();
        received.muxSeconds = muxServerSeconds(muxBase) - muxBefore;
        // The prompt and what tmux draws after the marker, outside the timing.
        roundTrip(sink);
        return received;
    }
};

Bench* gBench = nullptr;

void runCat(benchmark::State& state, TerminalSink& sink, const std::vector<std::string>& muxBase) {
    std::uint64_t received = 0;
    double muxSeconds = 0;
    for (auto _ : state) {
        const auto one = gBench->catFile(sink, muxBase);
        if (one.seconds < 0) return state.SkipWithError("the terminal did not receive the end of the file");
        received += one.bytes;
        muxSeconds += one.muxSeconds;
        state.SetIterationTime(one.seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    // What tmux drew for the terminal, and the processor time it took.
    state.counters["terminal_MiB"] = static_cast<double>(received) / state.iterations() / (1 << 20);
    state.counters["tmux_cpu_s"] = muxSeconds / state.iterations();
}

void BM_RemoteTerminalCat50MiB(benchmark::State& state) { runCat(state, *gBench->remoteSink, gBench->remoteMux); }
void BM_LocalTmuxSocatCat50MiB(benchmark::State& state) { runCat(state, *gBench->peerSink, gBench->peerMux); }

// The local pane once more, with a second tmux client of 80x24 attached as
// the controlled desktop's window of the remote session is: what that
// window costs tmux, apart from the road.
void BM_LocalTmuxTwoClientsCat50MiB(benchmark::State& state) {
    TerminalSink viewerSink(gBench->work.path(), "viewer");
    pid_t viewer = -1;
    auto viewerTerminal = gBench->attachPeerClient(viewerSink, 80, 24, viewer);
    // The pane follows the client typed at last, the first one (as the
    // remote pane follows orvo-cli's terminal).
    if (!viewerTerminal) {
        return state.SkipWithError("the second tmux client did not attach");
    }
    runCat(state, *gBench->peerSink, gBench->peerMux);
    state.SetLabel("pane " + gBench->paneSize(gBench->peerMux));
}

BENCHMARK(BM_RemoteTerminalCat50MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LocalTmuxSocatCat50MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LocalTmuxTwoClientsCat50MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    utils::setLogLevel(utils::kLogWarn);
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    auto bench = std::make_unique<Bench>();
    if (const std::string error = bench->start(); !error.empty()) {
        std::fprintf(stderr, "terminal_relay_bench road=failed reason=%s\n", error.c_str());
        return 1;
    }
    gBench = bench.get();
    const std::string size = bench->paneSize(bench->remoteMux);
    const std::string peer = "the same cat in a local tmux pane (same tmux binary, configuration, user, TERM, pane " +
                             size + ") attached on a pseudo-terminal read by socat (default 8 KiB buffer)";
    std::printf("pane sizes: remote %s, local %s\nremote clients:\n%slocal clients:\n%s", size.c_str(),
                bench->paneSize(bench->peerMux).c_str(), bench->clients(bench->remoteMux).c_str(),
                bench->clients(bench->peerMux).c_str());
    // The machine's load drifts over a run: the repetitions of the three
    // go in a random order among each other rather than one after another.
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    const int result = orvo_bench::runBenchmarksWithPairs(
        static_cast<int>(arguments.size()), arguments.data(),
        {{"BM_RemoteTerminalCat50MiB", "BM_LocalTmuxTwoClientsCat50MiB",
          peer + ", with a second client of 80x24 as the controlled desktop's window"},
         {"BM_RemoteTerminalCat50MiB", "BM_LocalTmuxSocatCat50MiB", peer}});
    gBench = nullptr;
    bench.reset();
    return result;
}
