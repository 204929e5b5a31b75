// Throughput and round-trip time of the IPC transports between two
// processes, beside socat echoing the same bytes over a Unix socket.
//
// This program starts a copy of itself ("--serve <socket path>") as the IPC
// server and a socat relay between two Unix sockets
// ("socat -b 524288 UNIX-LISTEN:<a> UNIX-LISTEN:<b>": its buffer holds a
// whole largest frame, as the transports' receive buffers do).
//   BM_IpcStream/<size>      64 payloads (made beforehand, moved in) queued
//                            at once to the server, which answers a last
//                            small payload once all arrived
//   BM_SocatStream/<size>    the same payloads (made beforehand, each released
//                            once sent, as the transport does) into socat and
//                            out of its far end
//   BM_IpcRoundTrip/<size>   one payload (made beforehand, moved in), wait for
//                            the server's echo (which copies it: the server
//                            API hands payloads over by reference)
//   BM_SocatRoundTrip/<size> one payload through socat, echoed back through
//                            it by this program
// Bytes are counted one way. The pairs' ratios print last.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocols/ipc/ipc_client_object_linux.h"
#include "shared/protocols/ipc/ipc_server_object_linux.h"
#include "shared/protocols/ipc/local_socket.h"
#include "tests/support/benchmark_pairs.h"
#include "utils/log/log.h"

extern char** environ;

namespace {

using namespace shared::ipc;
namespace fs = std::filesystem;

constexpr int kStreamDepth = 64;
constexpr const char* kSocatBuffer = "524288";
constexpr const wchar_t* kName = L"orvo-ipc-bench";

// Both ends run this program, so the program check is left out here; the
// endpoint is fixed.
IpcDiscovery fixedDiscovery(const std::string& path) {
    IpcDiscovery discovery;
    discovery.queryTarget = [path](bool, std::int64_t, std::error_code&) {
        return std::optional(utils::ExplicitEndpoint{path, ::geteuid(), ::geteuid()});
    };
    discovery.verifyPeerProgram = [](utils::LocalSocket&, bool, std::int64_t) { return true; };
    return discovery;
}

class EchoEvents : public IpcTransportEvents {
public:
    IPCServerObject* server = nullptr;
    void onClientConnected() override {}
    void onClientDisconnected() override {}
    void onClientError(LocalSocketError) override {}
    void onClientRecvData(const std::string&) override {}
    void onServerNewConnection(const std::string&) override {}
    void onServerConnectionClose(const std::string&) override {}
    // "s..." is swallowed, "flush" answered "flushed", anything else echoed.
    void onServerRecvData(const std::string& id, const std::string& payload) override {
        if (!payload.empty() && payload[0] == 's') return;
        server->sendPayload(id, payload == "flush" ? std::string("flushed") : payload);
    }
    void onServerSignatureVerificationFailed() override {}
};

int serve(const std::string& path) {
    EchoEvents events;
    IPCServerObject server(&events, fixedDiscovery(path));
    events.server = &server;
    server.setAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
    server.initServer(kName, L"key");
    std::cout << "ready" << std::endl;
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

// The client side: counts echoes and wakes the benchmark thread.
class ClientEvents : public IpcTransportEvents {
public:
    void onClientConnected() override { bump(connected_); }
    void onClientDisconnected() override {}
    void onClientError(LocalSocketError) override {}
    void onClientRecvData(const std::string&) override { bump(received_); }
    void onServerNewConnection(const std::string&) override {}
    void onServerConnectionClose(const std::string&) override {}
    void onServerRecvData(const std::string&, const std::string&) override {}
    void onServerSignatureVerificationFailed() override {}

    bool waitConnected() { return waitFor(connected_, 1); }
    void waitReceived(long count) { waitFor(received_, count); }
    void reset() {
        std::lock_guard lock(mutex_);
        received_ = 0;
    }

private:
    void bump(long& counter) {
        std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }
    bool waitFor(long& counter, long count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= count; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    long connected_ = 0;
    long received_ = 0;
};

struct Child {
    pid_t pid = -1;
    int input = -1;  // closing it ends the child
};

Child spawn(const std::vector<std::string>& argv, bool waitForReady) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    Child child;
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.input = in[1];
    if (waitForReady) {
        char line[16] = {};
        [[maybe_unused]] auto got = ::read(out[0], line, sizeof line - 1);
    }
    ::close(out[0]);
    return child;
}

void finish(Child& child) {
    ::close(child.input);
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
}

struct Setup {
    fs::path dir;
    std::string ipcPath;
    std::string socatPath;
    Child ipcServer;
    Child socat;
    ClientEvents events;
    std::unique_ptr<IPCClientObject> client;
    int socatFd = -1;     // the relay's first end: payloads go in, echoes come back
    int socatFarFd = -1;  // its second end, echoed here

    Setup() {
        char templ[] = "/tmp/orvo-ipc-bench-XXXXXX";
        dir = ::mkdtemp(templ);
        ipcPath = (dir / "ipc" / "ipc.sock").string();
        socatPath = (dir / "socat.sock").string();
        ipcServer = spawn({fs::read_symlink("/proc/self/exe").string(), "--serve", ipcPath}, true);
        socat = spawn({"socat", "-b", kSocatBuffer, "UNIX-LISTEN:" + socatPath, "UNIX-LISTEN:" + socatPath + ".far"},
                      false);
        client = std::make_unique<IPCClientObject>(&events, fixedDiscovery(ipcPath));
        client->connectToServer(kName);
        if (!events.waitConnected()) std::abort();
        for (int attempt = 0; attempt < 500 && socatFd < 0; ++attempt) {
            socatFd = connectSocat(socatPath);
            if (socatFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int attempt = 0; attempt < 500 && socatFarFd < 0; ++attempt) {
            socatFarFd = connectSocat(socatPath + ".far");
            if (socatFarFd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (socatFd < 0 || socatFarFd < 0) std::abort();
    }

    ~Setup() {
        client.reset();
        ::close(socatFd);
        ::close(socatFarFd);
        finish(ipcServer);
        finish(socat);
        fs::remove_all(dir);
    }

    static int connectSocat(const std::string& socatPath) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socatPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        return -1;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Writes `rounds` copies of `payload` into the relay and reads them at its
// far end; with `echo`, sends them back through the relay and reads them
// again at the near end. All interleaved so that no buffer stalls.
void socatMove(int nearFd, int farFd, const std::string& payload, int rounds, bool echo) {
    static std::string scratch(1 << 20, '\0');
    static std::string held(1 << 20, '\0');
    const std::size_t total = payload.size() * rounds;
    std::size_t written = 0, farRead = 0, backRead = 0, heldBegin = 0, heldEnd = 0;
    while (echo ? backRead < total : farRead < total) {
        const bool canHold = echo ? heldEnd < held.size() : true;
        pollfd fds[2] = {{nearFd, static_cast<short>((echo ? POLLIN : 0) | (written < total ? POLLOUT : 0)), 0},
                         {farFd, static_cast<short>((canHold ? POLLIN : 0) | (heldEnd > heldBegin ? POLLOUT : 0)), 0}};
        ::poll(fds, 2, -1);
        if ((fds[0].revents & POLLOUT) != 0) {
            const std::size_t offset = written % payload.size();
            const ssize_t n = ::send(nearFd, payload.data() + offset, payload.size() - offset, MSG_NOSIGNAL);
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::recv(nearFd, scratch.data(), scratch.size(), 0);
            if (n <= 0) std::abort();
            backRead += static_cast<std::size_t>(n);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char* into = echo ? held.data() + heldEnd : scratch.data();
            const std::size_t room = echo ? held.size() - heldEnd : scratch.size();
            const ssize_t n = ::recv(farFd, into, room, 0);
            if (n <= 0) std::abort();
            farRead += static_cast<std::size_t>(n);
            if (echo) heldEnd += static_cast<std::size_t>(n);
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            const ssize_t n = ::send(farFd, held.data() + heldBegin, heldEnd - heldBegin, MSG_NOSIGNAL);
            if (n > 0) heldBegin += static_cast<std::size_t>(n);
            if (heldBegin == heldEnd) heldBegin = heldEnd = 0;
        }
    }
}

void BM_IpcStream(benchmark::State& state) {
    Setup& s = setup();
    const std::string payload(static_cast<std::size_t>(state.range(0)), 's');
    std::vector<std::string> batch;
    for (auto _ : state) {
        // The caller's payloads exist before they are sent, as socat's bytes
        // do: making them is not the transport's work.
        state.PauseTiming();
        batch.assign(kStreamDepth, payload);
        state.ResumeTiming();
        s.events.reset();
        for (auto& item : batch) {
            if (!s.client->sendPayload(std::move(item))) std::abort();
        }
        if (!s.client->sendPayload("flush")) std::abort();
        s.events.waitReceived(1);
    }
    state.SetBytesProcessed(state.iterations() * kStreamDepth * state.range(0));
}

// The stream pair's peer side: like the IPC writer, it sends payloads that
// were made beforehand and releases each once it is sent.
void socatStream(int nearFd, int farFd, std::vector<std::string>& batch) {
    static std::string scratch(1 << 20, '\0');
    std::size_t total = 0;
    for (const auto& item : batch) total += item.size();
    std::size_t item = 0, offset = 0, farRead = 0;
    while (farRead < total) {
        pollfd fds[2] = {{nearFd, static_cast<short>(item < batch.size() ? POLLOUT : 0), 0}, {farFd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if ((fds[0].revents & POLLOUT) != 0) {
            const std::string& payload = batch[item];
            const ssize_t n = ::send(nearFd, payload.data() + offset, payload.size() - offset, MSG_NOSIGNAL);
            if (n > 0) offset += static_cast<std::size_t>(n);
            if (offset == payload.size()) {
                std::string().swap(batch[item++]);
                offset = 0;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = ::recv(farFd, scratch.data(), scratch.size(), 0);
            if (n <= 0) std::abort();
            farRead += static_cast<std::size_t>(n);
        }
    }
}

void BM_SocatStream(benchmark::State& state) {
    Setup& s = setup();
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
    std::vector<std::string> batch;
    for (auto _ : state) {
        state.PauseTiming();
        batch.assign(kStreamDepth, payload);
        state.ResumeTiming();
        socatStream(s.socatFd, s.socatFarFd, batch);
    }
    state.SetBytesProcessed(state.iterations() * kStreamDepth * state.range(0));
}

void BM_IpcRoundTrip(benchmark::State& state) {
    Setup& s = setup();
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
    std::string item;
    for (auto _ : state) {
        state.PauseTiming();
        item = payload;  // the caller's payload exists before it is sent
        state.ResumeTiming();
        s.events.reset();
        if (!s.client->sendPayload(std::move(item))) std::abort();
        s.events.waitReceived(1);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SocatRoundTrip(benchmark::State& state) {
    Setup& s = setup();
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
    for (auto _ : state) socatMove(s.socatFd, s.socatFarFd, payload, 1, true);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 524276 is the largest payload a frame carries (512 KiB with the header).
#define ORVO_IPC_SIZES Arg(64)->Arg(4096)->Arg(524276)->UseRealTime()
BENCHMARK(BM_IpcStream)->ORVO_IPC_SIZES;
BENCHMARK(BM_SocatStream)->ORVO_IPC_SIZES;
BENCHMARK(BM_IpcRoundTrip)->ORVO_IPC_SIZES;
BENCHMARK(BM_SocatRoundTrip)->ORVO_IPC_SIZES;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--serve") return serve(argv[2]);
    utils::setLogLevel(utils::kLogWarn);
    const std::string socat = std::string("socat -b ") + kSocatBuffer + " between two Unix sockets";
    return orvo_bench::runBenchmarksWithPairs(argc, argv,
                                              {{"BM_IpcStream", "BM_SocatStream", socat + ", 64 writes queued"},
                                               {"BM_IpcRoundTrip", "BM_SocatRoundTrip", socat + ", echoed here"}});
}
