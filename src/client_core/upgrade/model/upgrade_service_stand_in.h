#pragma once

// For tests: a stand-in of the root service's control socket on a path of
// the test's choice (open to every user). Each connection's six-line request
// is recorded and answered "OK\n", or closed without an answer when it
// rejects. A decider, when given, takes the request and the caller's uid and
// says whether to accept (it may write the task's result files first).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client_core::upgrade::testing {

class ServiceStandIn {
public:
    using Decider = std::function<bool(const std::string& request, uid_t caller)>;

    ServiceStandIn(const std::filesystem::path& path, bool accept)
        : ServiceStandIn(path, [accept](const std::string&, uid_t) { return accept; }) {}
    ServiceStandIn(const std::filesystem::path& path, Decider decide) : decide_(std::move(decide)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::chmod(path.c_str(), 0666);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~ServiceStandIn() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string text;
            char buffer[512];
            while (std::count(text.begin(), text.end(), '\n') < 6) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                text.append(buffer, static_cast<size_t>(got));
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(text);
            }
            if (decide_(text, peer.uid)) (void)!::write(client, "OK\n", 3);
            ::close(client);
        }
    }
    Decider decide_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace client_core::upgrade::testing
