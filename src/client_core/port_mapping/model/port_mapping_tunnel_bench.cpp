// Port-mapped TCP throughput of the controller's tunnel, with 1 and 16
// streams, beside relays moving the same bytes between loopback endpoints.
// Our path: local clients -> the rule's listener -> frames -> the controlled
// side's rule states -> a sink server; each direction of the session is one
// in-process thread (no relay), so the figure is the two ends' own cost.
// Each run moves 64 MiB in total, split evenly over the streams. A rule
// serves all its streams on one loop thread, so the 16-stream peer is one
// single-threaded relay process serving all 16 (haproxy, nbthread 1);
// socat, one process per stream, runs beside it for reference. The pairs'
// ratios (peer time over ours, medians of five interleaved repetitions)
// print last.
//
//   orvo_client_port_mapping_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "client_core/port_mapping/model/tunnel_test_session.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/socat_loopback_path.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kTotalBytes = 64u * 1024 * 1024;
constexpr std::size_t kWriteChunk = 524160;
constexpr std::size_t kNetworkWindow = 4u << 20;  // what the connection keeps in flight each way

// Accepts any number of connections and counts what they send.
class SinkServer {
public:
    SinkServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 64);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                readers_.emplace_back([this, connection] {
                    std::vector<char> buffer(1 << 20);
                    for (;;) {
                        const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
                        if (n <= 0) break;
                        received_ += n;
                    }
                    ::close(connection);
                });
            }
        });
    }
    ~SinkServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& reader : readers_) reader.join();
    }
    std::uint16_t port() const { return port_; }
    std::int64_t received() const { return received_.load(); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::int64_t> received_{0};
    std::thread acceptor_;
    std::vector<std::thread> readers_;
};

std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Retries for up to 20 s, with a fresh socket each time: a relay process
// started just before may take seconds to listen on a loaded machine.
int connectTo(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// One writer thread per descriptor for the life of a benchmark: each run
// writes `bytes` into every descriptor at once. The threads outlive the
// runs, so no run pays for making threads (and unmapping their stacks,
// which interrupts every other thread of this process).
class Writers {
public:
    explicit Writers(const std::vector<int>& fds) {
        for (int fd : fds) threads_.emplace_back([this, fd](std::stop_token stop) { serve(fd, stop); });
    }
    ~Writers() {
        for (auto& thread : threads_) thread.request_stop();
        room_.notify_all();
    }
    void writeAll(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        bytes_ = bytes;
        left_ = threads_.size();
        ++round_;
        room_.notify_all();
        done_.wait(lock, [&] { return left_ == 0; });
    }

private:
    void serve(int fd, std::stop_token stop) {
        static const std::string chunk(kWriteChunk, 'p');
        std::uint64_t served = 0;
        for (;;) {
            std::size_t bytes = 0;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, stop, [&] { return round_ != served; });
                if (stop.stop_requested()) return;
                served = round_;
                bytes = bytes_;
            }
            for (std::size_t sent = 0; sent < bytes;) {
                const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            std::lock_guard lock(mutex_);
            if (--left_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any room_;
    std::condition_variable done_;
    std::uint64_t round_ = 0;
    std::size_t bytes_ = 0;
    std::size_t left_ = 0;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// False when the bytes have not all arrived within a minute (a lost stream),
// so that a run reports the fault instead of waiting for ever.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_ControllerTunnel(benchmark::State& state) {
    const auto streams = static_cast<int>(state.range(0));
    SinkServer sink;
    port_mapping::testing::TunnelSession session(kNetworkWindow);
    const std::uint16_t localPort = freeLoopbackPort();
    session.tunnel().applyRules({{1, "127.0.0.1", sink.port(), localPort, true}});
    std::vector<int> clients;
    for (int i = 0; i < streams; ++i) clients.push_back(connectTo(localPort));
    Writers writers(clients);
    for (auto _ : state) {
        const std::int64_t base = sink.received();
        writers.writeAll(kTotalBytes / static_cast<std::size_t>(streams));
        if (!waitFor([&] { return sink.received() >= base + static_cast<std::int64_t>(kTotalBytes); })) {
            state.SkipWithError("not every byte arrived");
            break;
        }
    }
    for (int fd : clients) ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_ControllerTunnel)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Socat(benchmark::State& state) {
    const auto streams = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<orvo_bench::SocatLoopbackPath>> paths;
    std::vector<int> clients;
    for (int i = 0; i < streams; ++i) {
        paths.push_back(std::make_unique<orvo_bench::SocatLoopbackPath>(orvo_bench::SocatLoopbackPath::FarEnd::Sink,
                                                                         static_cast<long>(kWriteChunk)));
        clients.push_back(paths.back()->clientFd());
    }
    const auto total = [&] {
        std::int64_t sum = 0;
        for (const auto& path : paths) sum += path->received();
        return sum;
    };
    Writers writers(clients);
    for (auto _ : state) {
        const std::int64_t base = total();
        writers.writeAll(kTotalBytes / static_cast<std::size_t>(streams));
        if (!waitFor([&] { return total() >= base + static_cast<std::int64_t>(kTotalBytes); })) {
            state.SkipWithError("not every byte arrived");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_Socat)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// haproxy in TCP mode on one thread, its buffers as large as our frames,
// relaying every stream to the same sink.
void BM_HaproxyOneThread(benchmark::State& state) {
    const auto streams = static_cast<int>(state.range(0));
    SinkServer sink;
    const std::uint16_t port = freeLoopbackPort();
    orvo_test::TempDir dir{"orvo-bench-haproxy-"};
    const std::string config = (dir / "haproxy.cfg").string();
    std::ofstream(config) << "global\n  nbthread 1\n  maxconn 256\n  tune.bufsize " << kWriteChunk + 128
                          << "\ndefaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n"
                             "  timeout server 60s\nlisten relay\n  bind 127.0.0.1:"
                          << port << "\n  server sink 127.0.0.1:" << sink.port() << "\n";
    orvo_test::BackgroundProcess haproxy({"haproxy", "-db", "-f", config});
    std::vector<int> clients;
    for (int i = 0; i < streams; ++i) clients.push_back(connectTo(port));
    if (std::find(clients.begin(), clients.end(), -1) != clients.end()) return state.SkipWithError("no haproxy");
    Writers writers(clients);
    for (auto _ : state) {
        const std::int64_t base = sink.received();
        writers.writeAll(kTotalBytes / static_cast<std::size_t>(streams));
        if (!waitFor([&] { return sink.received() >= base + static_cast<std::int64_t>(kTotalBytes); })) {
            state.SkipWithError("not every byte arrived");
            break;
        }
    }
    for (int fd : clients) ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_HaproxyOneThread)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_ControllerTunnel", "BM_Socat", "socat -b 524160, one process per stream"},
         {"BM_ControllerTunnel", "BM_HaproxyOneThread",
          "haproxy 2.6 mode tcp, nbthread 1, tune.bufsize 524288, one process for all streams"}},
        orvo_bench::kMedianOfInterleavedRuns);
}
