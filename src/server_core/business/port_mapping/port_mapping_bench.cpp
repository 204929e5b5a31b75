// Bytes through a port-mapping tunnel (frames into the module, the rule's io
// thread, a local echo target and back as frames) beside socat forwarding
// the same bytes to the same echo target: one bulk stream and a
// request/response exchange.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/tcp_socket.h"
#include "server_core/business/port_mapping/port_mapping_module.h"
#include "server_core/business/port_mapping/port_mapping_test_controller.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"

namespace {

using host::business::port_mapping::PortMappingModule;

constexpr std::size_t kBulkBytes = 64u << 20;
constexpr std::size_t kChunk = 256u << 10;
constexpr std::size_t kWindow = 4u << 20;  // what a controller keeps in flight, under the 8 MiB limit
constexpr std::size_t kRequestBytes = 1024;

// An echo server on loopback for the life of the program.
class EchoServer {
public:
    EchoServer() {
        listener_.bind("127.0.0.1", 0);
        listener_.listen(16);
        std::string address;
        listener_.localAddress(address, port);
        std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_.nativeHandle(), nullptr, nullptr);
                if (client < 0) return;
                std::thread([client] {
                    std::vector<char> buffer(1 << 18);
                    ssize_t n;
                    while ((n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0) {
                        if (::send(client, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                    }
                    ::close(client);
                }).detach();
            }
        }).detach();
    }
    std::uint16_t port = 0;

private:
    platform::TcpListener listener_{platform::SocketFamily::IPv4};
};

EchoServer& echo() {
    static EchoServer* server = new EchoServer();
    return *server;
}

struct Tunnel {
    Tunnel() {
        controller.keepData = false;
        context.connection = &controller;
        module.initialize(context);
        deliver(qz_pb::PortMappingFrame::SYN,
                "{\"target_host\":\"127.0.0.1\",\"target_port\":" + std::to_string(echo().port) + "}");
        controller.waitUntil([&] { return !controller.frames.empty(); });
        deliver(qz_pb::PortMappingFrame::DATA_ACK, "");
    }
    ~Tunnel() { module.deinitialize(); }

    void deliver(qz_pb::PortMappingFrame::FrameType type, const std::string& payload) {
        qz_pb::Message message;
        qz_pb::PortMappingFrame* frame = message.mutable_port_mapping_frame();
        frame->set_rule_id(1);
        frame->set_stream_id(1);
        frame->set_type(type);
        frame->set_payload(payload);
        const std::string bytes = message.SerializeAsString();
        module.onControllerMessage({27, 5, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())});
    }

    host::business::port_mapping::testing::TestController controller;
    foundation::BusinessContext context;
    PortMappingModule module;
};

void BM_TunnelBulk(benchmark::State& state) {
    Tunnel tunnel;
    const std::string chunk(kChunk, 'b');
    for (auto _ : state) {
        const std::size_t base = tunnel.controller.receivedBytes();
        for (std::size_t sent = 0; sent < kBulkBytes; sent += kChunk) {
            tunnel.controller.waitUntil([&] { return base + sent - tunnel.controller.dataBytes < kWindow; });
            tunnel.deliver(qz_pb::PortMappingFrame::DATA, chunk);
        }
        tunnel.controller.waitUntil([&] { return tunnel.controller.dataBytes >= base + kBulkBytes; });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(BM_TunnelBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TunnelRequestResponse(benchmark::State& state) {
    Tunnel tunnel;
    const std::string request(kRequestBytes, 'r');
    for (auto _ : state) {
        const std::size_t base = tunnel.controller.receivedBytes();
        tunnel.deliver(qz_pb::PortMappingFrame::DATA, request);
        tunnel.controller.waitUntil([&] { return tunnel.controller.dataBytes >= base + kRequestBytes; });
    }
}
BENCHMARK(BM_TunnelRequestResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

// socat forwarding to the same echo server; the client writes and reads on two threads.
struct SocatForward {
    SocatForward() {
        platform::findFreeLoopbackPort(port);
        process = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
                                     "TCP:127.0.0.1:" + std::to_string(echo().port)});
        orvo_test::waitFor([&] {
            std::string error;
            client = platform::connectTcpWithTimeout("127.0.0.1", port, 1000, false, true, error);
            return client.isValid();
        });
    }
    std::uint16_t port = 0;
    std::unique_ptr<orvo_test::BackgroundProcess> process;
    platform::TcpSocket client;
};

void BM_SocatBulk(benchmark::State& state) {
    SocatForward socat;
    if (!socat.client.isValid()) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string chunk(kChunk, 'b');
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        std::thread writer([&] {
            for (std::size_t sent = 0; sent < kBulkBytes; sent += kChunk) socat.client.send(chunk.data(), kChunk);
        });
        for (std::size_t received = 0; received < kBulkBytes;) {
            const int n = socat.client.receive(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(BM_SocatBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocatRequestResponse(benchmark::State& state) {
    SocatForward socat;
    if (!socat.client.isValid()) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string request(kRequestBytes, 'r');
    std::vector<char> buffer(kRequestBytes);
    for (auto _ : state) {
        socat.client.send(request.data(), static_cast<int>(request.size()));
        for (std::size_t received = 0; received < kRequestBytes;) {
            const int n = socat.client.receive(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    }
}
BENCHMARK(BM_SocatRequestResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_TunnelBulk", "BM_SocatBulk", "socat TCP-LISTEN:...,fork TCP:... to the same echo target"},
         {"BM_TunnelRequestResponse", "BM_SocatRequestResponse",
          "socat TCP-LISTEN:...,fork TCP:... to the same echo target, 1 KiB round trips"}});
}
