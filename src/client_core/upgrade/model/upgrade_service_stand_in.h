#pragma once

// For tests: a stand-in of the root service's control socket on a path of
// the test's choice. Each connection's six-line request is recorded and
// answered "OK\n", or closed without an answer when it rejects.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client_core::upgrade::testing {

class ServiceStandIn {
public:
    ServiceStandIn(const std::filesystem::path& path, bool accept) : accept_(accept) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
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
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(text);
            }
            if (accept_) (void)!::write(client, "OK\n", 3);
            ::close(client);
        }
    }
    bool accept_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace client_core::upgrade::testing
