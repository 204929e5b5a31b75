// Data-channel throughput and round-trip latency through the engine's relay,
// beside socat relaying the same bytes over loopback TCP in the same run
// (with a transfer size as large as the relay's reads); the pairs' ratios
// print last.
//
//   zodizazuvov_relay_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "relay_server.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/socat_loopback_path.h"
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

void BM_SocatThroughput(benchmark::State& state) {
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Sink, kSocatBuffer,
                                       [](std::int64_t total) {
                                           if (total >= kBytesPerIteration) notify();
                                       });
    if (!path.ready()) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string chunk(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        path.resetReceived();
        for (std::int64_t sent = 0; sent < kBytesPerIteration; sent += state.range(0)) path.writeAll(chunk);
        waitUntil([&] { return path.received() >= kBytesPerIteration; });
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}
BENCHMARK(BM_SocatThroughput)
    ->Arg(16 << 10)
    ->Arg(256 << 10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SocatRoundTrip(benchmark::State& state) {
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Echo, kSocatBuffer);
    if (!path.ready()) {
        state.SkipWithError("socat did not start");
        return;
    }
    char message[64] = {};
    for (auto _ : state) {
        path.writeAll({message, sizeof message});
        path.readExactly(message, sizeof message);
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
