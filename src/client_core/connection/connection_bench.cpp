// Protocol messages through the whole controller path (connection session
// send -> engine binding -> relay -> controlled side's receive callback)
// beside socat relaying the same bytes over loopback TCP in the same run:
// messages per second for 64 B, 4 KiB and 64 KiB messages, and the round
// trip of one message echoed back to the connection model. The pairs'
// ratios print last.
//
//   orvo_connection_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>


#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "relay_server.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/socat_loopback_path.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBytesPerIteration = 8ll << 20;
constexpr long kSocatBuffer = 256 << 10;

std::mutex g_mutex;
std::condition_variable g_changed;
std::atomic<std::int64_t> g_receivedBytes{0};
std::atomic<std::int64_t> g_receivedMessages{0};
std::atomic<bool> g_echoText{false};
std::atomic<int> g_roomState{-1};
std::atomic<std::uint64_t> g_echoes{0};
StreamerControlledInterface* g_controlled = nullptr;

void notify() {
    std::lock_guard lock(g_mutex);
    g_changed.notify_all();
}

template <typename F>
bool waitUntil(F done, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, limit, done);
}

// --------------------------------------------------- the controlled side --

void cdText(SessionHandle_t h, const char* d, int n) {
    if (g_echoText) {
        g_controlled->SendTextData(h, d, n);
        return;
    }
    g_receivedBytes += n;
    ++g_receivedMessages;
    notify();
}
// Answers echo requests so that the controller's handshake completes.
void cdControl(SessionHandle_t h, const char* d, int n) {
    qz_pb::Message message;
    if (!message.ParseFromArray(d, n) || message.simple_action().action() != qz_pb::SimpleAction::ACTION_TYPE_ECHO_REQUEST) {
        return;
    }
    message.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    const std::string bytes = message.SerializeAsString();
    g_controlled->SendControlData(h, bytes.data(), static_cast<int>(bytes.size()));
}
void cdIgnore(SessionHandle_t, const char*, int) {}
void cdRoom(SessionHandle_t, ControlledRoomState s) {
    g_roomState = s;
    notify();
}
void cdPeer(SessionHandle_t, PeerConnectionState) {}

// Counts the echoed messages that reach the connection model.
struct EchoCounter {
    void onText(const qz_pb::Message&) {
        ++g_echoes;
        notify();
    }
};

// ------------------------------------------------ the controller's path --

struct ControllerPath {
    orvo_test::BusinessBackend backend;
    orvo_test::TempDir dir;
    zodizazuvov::relay::RelayServer relay;
    std::thread relayThread;
    client_core::testing::TestGuiThread gui;
    std::unique_ptr<client_core::ClientCore> core;
    std::unique_ptr<ControlConnectionModel> model;
    EchoCounter counter;
    bool ready = false;

    ControllerPath() {
        std::signal(SIGPIPE, SIG_IGN);
        relay.listen({"127.0.0.1", 0});
        relayThread = std::thread([this] { relay.run(); });
        const std::string server = "127.0.0.1:" + std::to_string(relay.port());
        static const StreamerControlledCallbacks callbacks = {
            cdControl, cdText,  cdIgnore, cdIgnore, cdRoom,  cdIgnore, cdIgnore, nullptr,
            nullptr,   nullptr, nullptr,  cdPeer,   nullptr, nullptr,  cdIgnore};
        g_controlled = ExchangeControlledInterface(&callbacks);
        g_controlled->Initialize("", "", "bench");
        char* servers[1] = {const_cast<char*>(server.c_str())};
        int32_t lengths[1] = {static_cast<int32_t>(server.size())};
        StreamerRoomConfig config{};
        config.token = "bench";
        config.tokenLength = 5;
        config.signalServers = servers;
        config.signalServerLengths = lengths;
        config.signalServerCount = 1;
        g_controlled->CreateRoom(&config);
        waitUntil([] { return g_roomState == kControlledRoomCreated; });

        backend.setRoutes(R"({"/api/v1/room/join/by_device/bench":{"code":0,"msg":"ok","data":{"token":"bench",)"
                          R"("signaling_list":[")" + server + R"("]}}})");
        shared::business_api::BackendSettings settings = shared::business_api::defaultBackendSettings();
        settings.productionBaseUrl = backend.directBaseUrl();
        settings.cdnBaseUrl = backend.directBaseUrl();
        settings.signingKey = backend.options().signingKey;
        settings.replyPublicKeyPem = backend.replyPublicKeyPem();
        settings.caBundle = backend.certificate().native();
        shared::business_api::setBackendSettings(settings);
        shared::business_api::init(false, "bench", 0, "4.50.0.0", "", dir.path());

        core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
        core->streamerController()->init(L"", L"bench");
        gui.run([&] {
            model = std::make_unique<ControlConnectionModel>("bench", 8, "bench");
            model->textMessageSignal.connect(utils::makeSignalSlot<const qz_pb::Message>(&counter, &EchoCounter::onText));
            ControlConnectionStartRequest request;
            request.source_id = "bench";
            model->startControlSession(request);
            return 0;
        });
        for (int i = 0; i < 1000 && !ready; ++i) {
            std::this_thread::sleep_for(10ms);
            ready = gui.run([&] { return model->isPbConnected(); });
        }
    }
    ~ControllerPath() {
        gui.run([&] {
            model->textMessageSignal.disconnect(utils::makeSignalSlot<const qz_pb::Message>(&counter, &EchoCounter::onText));
            model.reset();
            core.reset();
            return 0;
        });
        shared::business_api::stop();
        g_controlled->Finalize();
        relay.stop();
        relayThread.join();
    }
};

ControllerPath& controllerPath() {
    static ControllerPath path;
    return path;
}

qz_pb::Message messageOf(std::int64_t size) {
    qz_pb::Message message;
    message.mutable_simple_action()->set_args(std::string(static_cast<std::size_t>(size), 'x'));
    return message;
}

void BM_ModelMessages(benchmark::State& state) {
    auto& path = controllerPath();
    if (!path.ready) return state.SkipWithError("the connection did not come up");
    g_echoText = false;
    const qz_pb::Message message = messageOf(state.range(0));
    const std::int64_t count = std::max<std::int64_t>(1, kBytesPerIteration / state.range(0));
    for (auto _ : state) {
        g_receivedMessages = 0;
        for (std::int64_t i = 0; i < count; ++i) path.model->session()->sendPbMessage(message, false);
        waitUntil([&] { return g_receivedMessages >= count; });
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * state.range(0));
}
BENCHMARK(BM_ModelMessages)->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ModelRoundTrip(benchmark::State& state) {
    auto& path = controllerPath();
    if (!path.ready) return state.SkipWithError("the connection did not come up");
    g_echoText = true;
    const qz_pb::Message message = messageOf(state.range(0));
    for (auto _ : state) {
        const auto before = g_echoes.load();
        path.model->session()->sendPbMessage(message, false);
        waitUntil([&] { return g_echoes > before; });
    }
    g_echoText = false;
}
BENCHMARK(BM_ModelRoundTrip)->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ----------------------------------------------------------------- socat --

// The same serialised messages as bytes on the socat path.
void BM_SocatMessages(benchmark::State& state) {
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Sink, kSocatBuffer,
                                       [](std::int64_t) { notify(); });
    if (!path.ready()) return state.SkipWithError("socat did not start");
    const std::string bytes = messageOf(state.range(0)).SerializeAsString();
    const std::int64_t count = std::max<std::int64_t>(1, kBytesPerIteration / state.range(0));
    const auto total = static_cast<std::int64_t>(bytes.size()) * count;
    for (auto _ : state) {
        path.resetReceived();
        for (std::int64_t i = 0; i < count; ++i) path.writeAll(bytes);
        waitUntil([&] { return path.received() >= total; });
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * state.range(0));
}
BENCHMARK(BM_SocatMessages)->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SocatRoundTrip(benchmark::State& state) {
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Echo, kSocatBuffer);
    if (!path.ready()) return state.SkipWithError("socat did not start");
    std::string bytes = messageOf(state.range(0)).SerializeAsString();
    for (auto _ : state) {
        path.writeAll(bytes);
        path.readExactly(bytes.data(), bytes.size());
    }
}
BENCHMARK(BM_SocatRoundTrip)->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string socat = "socat -b " + std::to_string(kSocatBuffer) + " over loopback TCP to a local server";
    return orvo_bench::runBenchmarksWithPairs(argc, argv,
                                              {{"BM_ModelMessages", "BM_SocatMessages", socat},
                                               {"BM_ModelRoundTrip", "BM_SocatRoundTrip", socat + ", echoed"}});
}
