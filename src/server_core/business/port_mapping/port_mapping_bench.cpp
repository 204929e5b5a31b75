// Bytes through a port-mapping tunnel to a local echo target, beside socat
// and ssh -L forwarding the same bytes to the same echo target: one bulk
// stream and a request/response exchange. The tunnel runs twice: frames
// handed straight to the module (the rule's io thread and the target
// connection alone), and the whole road from a controller's forwarder
// through the engine stand-in's relay into the server's chain and back.
// Ratios compare medians of five repetitions run in random order.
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
#include "server_core/business/port_mapping/testing/port_mapping_relay_path.h"
#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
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

// socat forwarding to the same echo server; the client writes and reads on
// two threads. socat moves 8 KiB per read unless told otherwise: with
// -b 524288 it takes what our path takes at a time (the chunk and more).
constexpr std::size_t kSocatBuffer = 524288;

struct SocatForward {
    SocatForward() {
        platform::findFreeLoopbackPort(port);
        process = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"socat", "-b", std::to_string(kSocatBuffer), "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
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


// A client of a forwarding port: bulk bytes echoed back with at most one
// window in flight, and 1 KiB round trips. The writer sleeps while the
// window is full (spinning would take CPU from the path it measures).
bool bulkThrough(platform::TcpSocket& client) {
    const std::string chunk(kChunk, 'b');
    std::atomic<std::size_t> received{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < kBulkBytes && !failed; sent += kChunk) {
            for (std::size_t seen = received.load(); sent - seen >= kWindow && !failed; seen = received.load()) {
                received.wait(seen);
            }
            for (std::size_t at = 0; at < kChunk;) {
                const int n = client.send(chunk.data() + at, static_cast<int>(kChunk - at));
                if (n <= 0) {
                    failed = true;
                    return;
                }
                at += static_cast<std::size_t>(n);
            }
        }
    });
    std::vector<char> buffer(kChunk);
    while (received < kBulkBytes) {
        const int n = client.receive(buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) {
            failed = true;
            received.notify_one();
            break;
        }
        received += static_cast<std::size_t>(n);
        received.notify_one();
    }
    writer.join();
    return !failed;
}

bool roundTrip(platform::TcpSocket& client) {
    static const std::string request(kRequestBytes, 'r');
    std::vector<char> buffer(kRequestBytes);
    if (client.send(request.data(), static_cast<int>(request.size())) != static_cast<int>(kRequestBytes)) return false;
    for (std::size_t received = 0; received < kRequestBytes;) {
        const int n = client.receive(buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) return false;
        received += static_cast<std::size_t>(n);
    }
    return true;
}

platform::TcpSocket connectTo(std::uint16_t port) {
    platform::TcpSocket client;
    orvo_test::waitFor([&] {
        std::string error;
        client = platform::connectTcpWithTimeout("127.0.0.1", port, 1000, false, true, error);
        return client.isValid();
    });
    return client;
}

// One engine controller table per process: the path is made once and torn
// down (relay included) when the program ends.
host::business::port_mapping::testing::PortMappingRelayPath& relayPath() {
    static const auto path = std::make_unique<host::business::port_mapping::testing::PortMappingRelayPath>();
    return *path;
}

void runThrough(benchmark::State& state, std::uint16_t port, bool bulk) {
    platform::TcpSocket client = connectTo(port);
    if (!client.isValid()) return state.SkipWithError("the forwarding port did not answer");
    if (!roundTrip(client)) return state.SkipWithError("the first round trip failed");
    for (auto _ : state) {
        if (!(bulk ? bulkThrough(client) : roundTrip(client))) return state.SkipWithError("the stream broke");
    }
    if (bulk) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
}

void BM_RelayTunnelBulk(benchmark::State& state) {
    if (!relayPath().ready()) return state.SkipWithError("the controller did not join the server's room");
    runThrough(state, relayPath().forwardTo("127.0.0.1", echo().port).port(), true);
}
BENCHMARK(BM_RelayTunnelBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RelayTunnelRequestResponse(benchmark::State& state) {
    if (!relayPath().ready()) return state.SkipWithError("the controller did not join the server's room");
    runThrough(state, relayPath().forwardTo("127.0.0.1", echo().port).port(), false);
}
BENCHMARK(BM_RelayTunnelRequestResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ssh -L to the same echo target through sshd on a private port, with host
// and client keys made for the run; sshd runs in a mount namespace of its
// own for its privilege-separation folder.
struct SshForward {
    SshForward() {
        if (::geteuid() != 0) return;
        const std::string dir = keys.path().string();
        for (const char* key : {"host", "client"}) {
            if (orvo_test::runProcess({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key}).exitCode !=
                0) {
                return;
            }
        }
        keys.writeFile("authorized_keys", orvo_test::readFile(keys.path() / "client.pub"));
        std::uint16_t sshPort = 0;
        platform::findFreeLoopbackPort(sshPort);
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/run"};
        options.setup = "mkdir -p /run/sshd";
        sshd = std::make_unique<orvo_test::BackgroundProcess>(orvo_test::inMountNamespace(
            options, {"/usr/sbin/sshd", "-D", "-e", "-f", "/dev/null", "-h", dir + "/host", "-p",
                      std::to_string(sshPort), "-o", "ListenAddress=127.0.0.1", "-o", "PidFile=none", "-o",
                      "AuthorizedKeysFile=" + dir + "/authorized_keys", "-o", "StrictModes=no", "-o",
                      "PermitRootLogin=yes", "-o", "UsePAM=no"}));
        if (!connectTo(sshPort).isValid()) return;
        platform::findFreeLoopbackPort(port);
        ssh = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{
            "ssh", "-N", "-p", std::to_string(sshPort), "-i", dir + "/client", "-o", "StrictHostKeyChecking=no", "-o",
            "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-L",
            "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(echo().port), "root@127.0.0.1"});
    }
    orvo_test::TempDir keys{"orvo-bench-ssh-"};
    std::unique_ptr<orvo_test::BackgroundProcess> sshd;
    std::unique_ptr<orvo_test::BackgroundProcess> ssh;
    std::uint16_t port = 0;
};

void BM_SshBulk(benchmark::State& state) {
    SshForward forward;
    if (!forward.ssh) return state.SkipWithError("sshd or ssh did not start (needs root and openssh-server)");
    runThrough(state, forward.port, true);
}
BENCHMARK(BM_SshBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SshRequestResponse(benchmark::State& state) {
    SshForward forward;
    if (!forward.ssh) return state.SkipWithError("sshd or ssh did not start (needs root and openssh-server)");
    runThrough(state, forward.port, false);
}
BENCHMARK(BM_SshRequestResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_TunnelBulk", "BM_SocatBulk", "socat -b 524288 TCP-LISTEN:...,fork TCP:... to the same echo target"},
         {"BM_TunnelRequestResponse", "BM_SocatRequestResponse",
          "socat -b 524288 TCP-LISTEN:...,fork TCP:... to the same echo target, 1 KiB round trips"},
         {"BM_RelayTunnelBulk", "BM_SshBulk", "ssh -L through sshd on loopback (ed25519, default cipher)"},
         {"BM_RelayTunnelRequestResponse", "BM_SshRequestResponse", "ssh -L through sshd, 1 KiB round trips"},
         {"BM_RelayTunnelBulk", "BM_SocatBulk", "socat -b 524288 TCP-LISTEN:...,fork TCP:... to the same echo target"},
         {"BM_RelayTunnelRequestResponse", "BM_SocatRequestResponse",
          "socat -b 524288 TCP-LISTEN:...,fork TCP:... to the same echo target, 1 KiB round trips"}},
        orvo_bench::kMedianOfInterleavedRuns);
}
