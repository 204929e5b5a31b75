// Controller messages from a controller through the engine stand-in's relay
// into a module hook of the server (engine binding, streamer dispatcher,
// module fan-out), beside socat relaying the same bytes over loopback TCP
// in the same run; and the dispatch cost per envelope beside a bare parse.
// Small input-event envelopes go the direct path (dispatch thread), 64 KiB
// binary frames the main-loop path. The socat rows carry the server's rate
// divided by socat's as "server_vs_socat".

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

using namespace std::chrono_literals;

constexpr int kMessagesPerIteration = 1000;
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
        controllerHandle = controller.login("bench", relay.address());
        if (controllerHandle == 0 ||
            !host::testing::TestController::lines().waitFor("room " + std::to_string(controllerHandle) + " 2") ||
            controller.start(controllerHandle, "options") != 0) {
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

// socat in front of a sink on loopback; the client writes the same messages.
struct SocatPath {
    SocatPath() {
        listenFd = listenLoopback(sinkPort);
        uint16_t socatPort = 0;
        ::close(listenLoopback(socatPort));
        socat = ::fork();
        if (socat == 0) {
            const std::string listen = "TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr";
            const std::string target = "TCP:127.0.0.1:" + std::to_string(sinkPort);
            ::execlp("socat", "socat", listen.c_str(), target.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        server = std::thread([this] {
            pollfd p{listenFd, POLLIN, 0};
            ::poll(&p, 1, 10000);
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            std::string buffer(256 << 10, '\0');
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) received += n;
            ::close(fd);
        });
        for (int i = 0; i < 300 && client < 0; ++i) {
            std::this_thread::sleep_for(10ms);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(socatPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                client = fd;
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
        if (server.joinable()) server.join();
        ::close(listenFd);
    }
    static int listenLoopback(uint16_t& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        return fd;
    }

    int listenFd = -1;
    uint16_t sinkPort = 0;
    pid_t socat = -1;
    int client = -1;
    std::thread server;
    std::atomic<int64_t> received{0};
};

void BM_Socat(benchmark::State& state) {
    SocatPath path;
    if (path.client < 0) {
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
        const int64_t target = path.received + static_cast<int64_t>(framed.size()) * kMessagesPerIteration;
        for (int i = 0; i < kMessagesPerIteration; ++i) {
            for (std::size_t off = 0; off < framed.size();) {
                const ssize_t n = ::write(path.client, framed.data() + off, framed.size() - off);
                if (n > 0) off += static_cast<std::size_t>(n);
            }
        }
        waitUntil([&] { return path.received >= target; });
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
