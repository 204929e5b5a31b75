// Controller messages from a controller through the engine stand-in's relay
// into a module hook of the server (engine binding, streamer dispatcher,
// module fan-out), beside socat relaying the same bytes over loopback TCP
// in the same run; and the dispatch cost per envelope beside a bare parse.
// Small input-event envelopes go the direct path (dispatch thread), 64 KiB
// binary frames the main-loop path. The socat rows carry the server's rate
// divided by socat's as "server_vs_socat".

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/socat_loopback_path.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMessagesPerIteration = 1000;
// socat's transfer size: the relay reads up to 256 KiB at a time, so the
// peer gets the same.
constexpr long kSocatBuffer = 256 << 10;
// Messages per second by path and size (0 small, 1 large), for the ratio row.
std::map<std::pair<std::string, int64_t>, double> g_rates;

std::string inputEnvelope() {
    qz_pb::Message message;
    message.set_seq(1);
    message.mutable_input_event();
    return message.SerializeAsString();
}

class CountingModule : public foundation::IBusinessModule {
public:
    void initialize(foundation::BusinessContext&) override {}
    void deinitialize() override {}
    std::span<const int32_t> controllerMessageTypes() const override { return types_; }
    bool onControllerMessage(const foundation::ControllerMessage&) override {
        ++count;
        return true;
    }
    bool wantsExtraChannelData() const override { return true; }
    bool onExtraChannelData(const foundation::ChannelData&) override {
        ++count;
        return true;
    }
    std::atomic<int64_t> count{0};

private:
    std::array<int32_t, 1> types_{qz_pb::Message::kInputEvent};
};

template <typename P>
bool waitUntil(P predicate, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// One controlled server path with a connected controller.
struct ServerPath {
    ServerPath() {
        auto module = std::make_unique<CountingModule>();
        counter = module.get();
        modules.add(std::move(module));
        if (!relay.ready() || !wrapper.initialize(logs.path().string(), "bench")) return;
        wrapper.setRuntime(&runtime.runtime());
        dispatcher = std::make_unique<foundation::StreamerMessageDispatcher>(&modules, &state, &pushes, nullptr,
                                                                             &runtime.runtime());
        wrapper.controlDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
            dispatcher.get(), &foundation::StreamerMessageDispatcher::onControlData));
        wrapper.binaryDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
            dispatcher.get(), &foundation::StreamerMessageDispatcher::onBinaryData));
        shared::business_api::RoomResponse room;
        room.token = "bench";
        room.signaling_list = {relay.address()};
        room.ws_connect_timeout_ms = 3000;
        const uint32_t handle = runtime.call([&] { return wrapper.createRoom(room); });
        runtime.call([&] {
            state.setCurrentHandle(handle);
            return 0;
        });
        controllerHandle = controller.join("bench", relay.address());
        // Under load the relay may not have paired the two sides at once.
        if (controllerHandle == 0 ||
            !waitUntil([&] { return controller.start(controllerHandle, "options") == 0; }, 10s)) {
            controllerHandle = 0;
            return;
        }
        // The session is up once a message gets through.
        const std::string probe = inputEnvelope();
        ready = waitUntil(
            [&] {
                controller->SendControlData(controllerHandle, probe.data(), static_cast<int>(probe.size()));
                std::this_thread::sleep_for(10ms);
                return counter->count > 0;
            },
            10s);
    }
    ~ServerPath() {
        runtime.call([&] {
            wrapper.finalize();
            return 0;
        });
        wrapper.clearRuntime();
    }

    orvo_test::TempDir logs{"orvo-bench-"};
    host::testing::RelayProcess relay;
    host::testing::RuntimeThread runtime;
    host::ControlledWrapper wrapper;
    foundation::ControlledState state;
    foundation::BusinessModules modules;
    foundation::PushMessageDispatcher pushes{&modules};
    std::unique_ptr<foundation::StreamerMessageDispatcher> dispatcher;
    host::testing::TestController controller;
    CountingModule* counter = nullptr;
    SessionHandle_t controllerHandle = 0;
    bool ready = false;
};

void BM_ServerDispatch(benchmark::State& state) {
    // One engine table per process: the path serves both sizes and is torn
    // down (relay included) when the program ends.
    static const std::unique_ptr<ServerPath> path = std::make_unique<ServerPath>();
    if (!path->ready) {
        state.SkipWithError("server path did not come up");
        return;
    }
    const bool small = state.range(0) == 0;
    const std::string message = small ? inputEnvelope() : std::string(64 << 10, 'b');
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int64_t target = path->counter->count + kMessagesPerIteration;
        for (int i = 0; i < kMessagesPerIteration; ++i) {
            auto send = small ? path->controller->SendControlData : path->controller->SendBinaryData;
            while (send(path->controllerHandle, message.data(), static_cast<int>(message.size())) != 0) {
                std::this_thread::yield();
            }
        }
        if (!waitUntil([&] { return path->counter->count >= target; })) {
            state.SkipWithError("messages were lost");
            return;
        }
    }
    const double rate = static_cast<double>(state.iterations() * kMessagesPerIteration);
    state.counters["msgs_per_s"] = benchmark::Counter(rate, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * kMessagesPerIteration * static_cast<int64_t>(message.size()));
    state.counters["message_bytes"] = static_cast<double>(message.size());
    g_rates[{"server", state.range(0)}] =
        rate / std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}
BENCHMARK(BM_ServerDispatch)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Socat(benchmark::State& state) {
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Sink, kSocatBuffer);
    if (!path.ready()) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string message = state.range(0) == 0 ? inputEnvelope() : std::string(64 << 10, 'b');
    // Each message is framed as the relay frames it: a 4-byte length first.
    std::string framed(4, '\0');
    const uint32_t length = htonl(static_cast<uint32_t>(message.size()));
    std::memcpy(framed.data(), &length, 4);
    framed += message;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int64_t target = path.received() + static_cast<int64_t>(framed.size()) * kMessagesPerIteration;
        for (int i = 0; i < kMessagesPerIteration; ++i) path.writeAll(framed);
        waitUntil([&] { return path.received() >= target; });
    }
    state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kMessagesPerIteration),
                                                      benchmark::Counter::kIsRate);
    state.counters["message_bytes"] = static_cast<double>(message.size());
    g_rates[{"socat", state.range(0)}] =
        static_cast<double>(state.iterations() * kMessagesPerIteration) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}
BENCHMARK(BM_Socat)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The work the server adds per envelope, beside a bare protobuf parse.
void BM_EnvelopeDispatch(benchmark::State& state) {
    foundation::BusinessModules modules;
    auto module = std::make_unique<CountingModule>();
    modules.add(std::move(module));
    const std::string bytes = inputEnvelope();
    for (auto _ : state) {
        const std::optional<int32_t> type = foundation::parseEnvelopeType(bytes);
        if (type && foundation::isDirectDispatchMessage(*type, bytes, false)) {
            benchmark::DoNotOptimize(foundation::deliverControllerMessage(modules, 1, bytes));
        }
    }
}
BENCHMARK(BM_EnvelopeDispatch);

void BM_BareProtobufParse(benchmark::State& state) {
    const std::string bytes = inputEnvelope();
    for (auto _ : state) {
        qz_pb::Message message;
        benchmark::DoNotOptimize(message.ParseFromString(bytes));
    }
}
BENCHMARK(BM_BareProtobufParse);

// Last row: the server's message rate over socat's (goal: at least 0.7).
void BM_ServerOverSocatRatio(benchmark::State& state) {
    for (auto _ : state) {
    }
    for (int64_t size : {0, 1}) {
        const double socat = g_rates[{"socat", size}];
        state.counters[size == 0 ? "ratio_input_events" : "ratio_64k_frames"] =
            socat > 0 ? g_rates[{"server", size}] / socat : 0;
    }
}
BENCHMARK(BM_ServerOverSocatRatio)->Iterations(1);

}  // namespace
