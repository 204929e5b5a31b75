// Data-channel throughput and round-trip latency through the engine's relay,
// beside socat relaying the same bytes over loopback TCP in the same run
// (with a transfer size as large as the relay's reads); the pairs' ratios
// print last.
//
//   zodizazuvov_relay_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "relay_server.h"
#include "tests/support/benchmark_pairs.h"
#include "socket_util.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBytesPerIteration = 64ll << 20;
// socat's transfer size: the relay reads up to 256 KiB at a time, so the
// peer gets the same (its default of 8 KiB would handicap it).
constexpr long kSocatBuffer = 256 << 10;

// ---------------------------------------------------------------- engine --

std::atomic<std::int64_t> g_received{0};
std::mutex g_mutex;
std::condition_variable g_changed;
std::atomic<int> g_roomState{-1};
std::atomic<int> g_controllerRoom{-1};
std::atomic<int> g_peer{-1};
std::atomic<std::uint64_t> g_echoes{0};
StreamerControlledInterface* g_cd = nullptr;
StreamerControllerInterface* g_cr = nullptr;

void notify() {
    std::lock_guard lock(g_mutex);
    g_changed.notify_all();
}

void cdBinary(SessionHandle_t, const char*, int n) {
    if (g_received.fetch_add(n) + n >= kBytesPerIteration) notify();
}
void cdControl(SessionHandle_t h, const char* d, int n) { g_cd->SendControlData(h, d, n); }  // echo
void cdIgnore(SessionHandle_t, const char*, int) {}
void cdRoom(SessionHandle_t, ControlledRoomState s) {
    g_roomState = s;
    notify();
}
void cdPeer(SessionHandle_t, PeerConnectionState) {}
void crControl(SessionHandle_t, const char*, int) {
    ++g_echoes;
    notify();
}
void crRoom(SessionHandle_t, ControllerRoomState s) {
    g_controllerRoom = s;
    notify();
}
void crPeer(SessionHandle_t, PeerConnectionState s, PeerUnavailableReason) {
    g_peer = s;
    notify();
}
void crIgnore(SessionHandle_t, const char*, int) {}

template <typename F>
void waitUntil(F done) {
    std::unique_lock lock(g_mutex);
    g_changed.wait_for(lock, 10s, done);
}

struct EngineSession {
    zodizazuvov::relay::RelayServer relay;
    std::thread relayThread;
    SessionHandle_t controlled = 0;
    SessionHandle_t controller = 0;

    EngineSession() {
        std::signal(SIGPIPE, SIG_IGN);
        relay.listen({"127.0.0.1", 0});
        relayThread = std::thread([this] { relay.run(); });
        static const StreamerControlledCallbacks cdCallbacks = {
            cdControl, cdIgnore, cdIgnore, cdBinary, cdRoom, cdIgnore, cdIgnore, nullptr,
            nullptr,   nullptr,  nullptr,  cdPeer,   nullptr, nullptr, cdIgnore};
        static const StreamerControllerCallbacks crCallbacks = {
            crIgnore, nullptr, nullptr, crControl, crIgnore, crIgnore, crIgnore, crRoom, crIgnore,
            crIgnore, nullptr, crPeer,  nullptr,   nullptr,  crIgnore, crIgnore, crIgnore};
        g_cd = ExchangeControlledInterface(&cdCallbacks);
        g_cr = ExchangeControllerInterface(&crCallbacks);
        g_cd->Initialize("", "", "bench");
        g_cr->Init("", "", "bench");
        const std::string server = "127.0.0.1:" + std::to_string(relay.port());
        const std::string token = "bench";
        char* servers[1] = {const_cast<char*>(server.c_str())};
        int32_t lengths[1] = {static_cast<int32_t>(server.size())};
        StreamerRoomConfig config{};
        config.token = token.c_str();
        config.tokenLength = 5;
        config.signalServers = servers;
        config.signalServerLengths = lengths;
        config.signalServerCount = 1;
        controlled = g_cd->CreateRoom(&config);
        waitUntil([] { return g_roomState == kControlledRoomCreated; });
        StreamerRoomLoginInfo login{};
        login.token = token.c_str();
        login.tokenLength = 5;
        login.signalServers = const_cast<const char**>(servers);
        login.signalServerLengths = lengths;
        login.signalServerCount = 1;
        controller = g_cr->LoginRoom(&login);
        waitUntil([] { return g_controllerRoom == kControllerRoomLogined; });
        StreamerSessionStartInfo start{};
        g_cr->StartSession(controller, &start);
        waitUntil([] { return g_peer == kPeerConnected; });
    }
    ~EngineSession() {
        g_cr->Release();
        g_cd->Finalize();
        relay.stop();
        relayThread.join();
    }
};

EngineSession& engineSession() {
    static EngineSession session;
    return session;
}

void BM_EngineThroughput(benchmark::State& state) {
    auto& session = engineSession();
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        g_received = 0;
        for (std::int64_t sent = 0; sent < kBytesPerIteration; sent += state.range(0)) {
            g_cr->SendBinaryData(session.controller, chunk.data(), static_cast<int>(chunk.size()));
        }
        waitUntil([] { return g_received >= kBytesPerIteration; });
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}
BENCHMARK(BM_EngineThroughput)->Arg(16 << 10)->Arg(256 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EngineRoundTrip(benchmark::State& state) {
    auto& session = engineSession();
    const std::string message(64, 'p');
    for (auto _ : state) {
        const auto before = g_echoes.load();
        g_cr->SendControlData(session.controller, message.data(), static_cast<int>(message.size()));
        waitUntil([&] { return g_echoes > before; });
    }
}
BENCHMARK(BM_EngineRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ----------------------------------------------------------------- socat --

// A sink (or echo) server on a loopback port, socat in front of it.
struct SocatPath {
    int listenFd = -1;
    pid_t socat = -1;
    std::uint16_t socatPort = 0;
    std::thread server;
    std::atomic<std::int64_t> received{0};
    int client = -1;

    // `buffer` 0 keeps socat's default transfer size (8 KiB).
    SocatPath(bool echo, long buffer) {
        std::uint16_t sinkPort = 0;
        listenFd = zodizazuvov::net::listenOn({"127.0.0.1", 0}, &sinkPort);
        // A free port for socat: bind port 0, read it, let it go.
        int probe = zodizazuvov::net::listenOn({"127.0.0.1", 0}, &socatPort);
        ::close(probe);
        socat = ::fork();
        if (socat == 0) {
            const std::string listen = "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr";
            const std::string connect = "TCP:127.0.0.1:" + std::to_string(sinkPort);
            const std::string size = std::to_string(buffer);
            if (buffer > 0) {
                ::execlp("socat", "socat", "-b", size.c_str(), listen.c_str(), connect.c_str(), static_cast<char*>(nullptr));
            }
            ::execlp("socat", "socat", listen.c_str(), connect.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        server = std::thread([this, echo] {
            pollfd p{listenFd, POLLIN, 0};
            ::poll(&p, 1, 10000);
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string buf(256 << 10, '\0');
            for (;;) {
                const ssize_t n = ::read(fd, buf.data(), buf.size());
                if (n <= 0) break;
                if (echo) {
                    [[maybe_unused]] auto w = ::write(fd, buf.data(), static_cast<std::size_t>(n));
                } else if (received.fetch_add(n) + n >= kBytesPerIteration) {
                    notify();
                }
            }
            ::close(fd);
        });
        for (int i = 0; i < 200 && client < 0; ++i) {
            std::this_thread::sleep_for(10ms);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(socatPort);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                client = fd;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            } else {
                ::close(fd);
            }
        }
    }
    ~SocatPath() {
        if (client >= 0) ::close(client);
        if (socat > 0) {
            ::kill(socat, SIGTERM);
            ::waitpid(socat, nullptr, 0);
        }
        server.join();
        ::close(listenFd);
    }
};

void BM_SocatThroughput(benchmark::State& state) {
    SocatPath path(false, kSocatBuffer);
    if (path.client < 0) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        path.received = 0;
        for (std::int64_t sent = 0; sent < kBytesPerIteration; sent += state.range(0)) {
            std::size_t off = 0;
            while (off < chunk.size()) off += static_cast<std::size_t>(::write(path.client, chunk.data() + off, chunk.size() - off));
        }
        waitUntil([&] { return path.received >= kBytesPerIteration; });
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}
BENCHMARK(BM_SocatThroughput)
    ->Arg(16 << 10)
    ->Arg(256 << 10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SocatRoundTrip(benchmark::State& state) {
    SocatPath path(true, kSocatBuffer);
    if (path.client < 0) {
        state.SkipWithError("socat did not start");
        return;
    }
    char message[64] = {};
    for (auto _ : state) {
        [[maybe_unused]] auto w = ::write(path.client, message, sizeof message);
        std::size_t got = 0;
        while (got < sizeof message) {
            const ssize_t n = ::read(path.client, message + got, sizeof message - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
}
BENCHMARK(BM_SocatRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string socat = "socat -b " + std::to_string(kSocatBuffer) + " over loopback TCP to a local server";
    return orvo_bench::runBenchmarksWithPairs(argc, argv,
                                              {{"BM_EngineThroughput", "BM_SocatThroughput", socat},
                                               {"BM_EngineRoundTrip", "BM_SocatRoundTrip", socat + ", echoed"}});
}
