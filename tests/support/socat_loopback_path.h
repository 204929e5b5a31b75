#pragma once

// The common peer of the transport benchmarks: socat relaying loopback TCP
// to a local server that either swallows the bytes (counting them) or echoes
// them back. A benchmark writes the same bytes into `clientFd()` that it
// sends through this system, so both sides do the same work. Header-only,
// like benchmark_pairs.h, so a benchmark in any folder includes it alone.
//
// Threading: one server thread reads the far end; `received()` and the
// callback given to the constructor run there. Everything else belongs to
// the benchmark's thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo_bench {

class SocatLoopbackPath {
public:
    enum class FarEnd { Sink, Echo };
    // Called on the server thread after each read with the bytes received so far.
    using ReceivedCallback = std::function<void(std::int64_t total)>;

    // `socatBuffer` 0 keeps socat's default transfer size (8 KiB); give it the
    // transfer size this system's own path uses, or socat is handicapped.
    SocatLoopbackPath(FarEnd farEnd, long socatBuffer, ReceivedCallback onReceived = {})
        : onReceived_(std::move(onReceived)) {
        std::uint16_t serverPort = 0;
        listenFd_ = listenLoopback(serverPort);
        std::uint16_t socatPort = 0;
        ::close(listenLoopback(socatPort));  // a free port for socat: bind 0, read it, let it go
        startSocat(socatPort, serverPort, socatBuffer);
        server_ = std::thread([this, farEnd] { serve(farEnd); });
        client_ = connectWithRetries(socatPort);
    }

    ~SocatLoopbackPath() {
        if (client_ >= 0) ::close(client_);
        if (socat_ > 0) {
            ::kill(socat_, SIGTERM);
            ::waitpid(socat_, nullptr, 0);
        }
        ::shutdown(listenFd_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        ::close(listenFd_);
    }

    SocatLoopbackPath(const SocatLoopbackPath&) = delete;
    SocatLoopbackPath& operator=(const SocatLoopbackPath&) = delete;

    bool ready() const { return client_ >= 0; }
    int clientFd() const { return client_; }
    std::int64_t received() const { return received_.load(); }
    void resetReceived() { received_ = 0; }

    bool writeAll(std::string_view bytes) const {
        for (std::size_t off = 0; off < bytes.size();) {
            const ssize_t n = ::write(client_, bytes.data() + off, bytes.size() - off);
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool readExactly(char* into, std::size_t size) const {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::read(client_, into + got, size - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    static int listenLoopback(std::uint16_t& port) {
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

    static void setNoDelay(int fd) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void startSocat(std::uint16_t socatPort, std::uint16_t serverPort, long socatBuffer) {
        std::vector<std::string> args{"socat"};
        if (socatBuffer > 0) args.insert(args.end(), {"-b", std::to_string(socatBuffer)});
        args.push_back("TCP-LISTEN:" + std::to_string(socatPort) + ",bind=127.0.0.1,reuseaddr");
        args.push_back("TCP:127.0.0.1:" + std::to_string(serverPort));
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        socat_ = ::fork();
        if (socat_ == 0) {
            ::execvp("socat", argv.data());
            ::_exit(127);
        }
    }

    static int connectWithRetries(std::uint16_t port) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                setNoDelay(fd);
                return fd;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // socat is still starting
        }
        return -1;
    }

    void serve(FarEnd farEnd) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0) return;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        setNoDelay(fd);
        std::string buffer(256 << 10, '\0');
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            if (farEnd == FarEnd::Echo) {
                for (ssize_t off = 0; off < n;) {
                    const ssize_t w = ::write(fd, buffer.data() + off, static_cast<std::size_t>(n - off));
                    if (w <= 0) break;
                    off += w;
                }
                continue;
            }
            const std::int64_t total = received_.fetch_add(n) + n;
            if (onReceived_) onReceived_(total);
        }
        ::close(fd);
    }

    ReceivedCallback onReceived_;
    int listenFd_ = -1;
    pid_t socat_ = -1;
    int client_ = -1;
    std::thread server_;
    std::atomic<std::int64_t> received_{0};
};

}  // namespace orvo_bench
