#include "control_service_stub.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace orvo_test {

ControlServiceStub::ControlServiceStub() : dir_("orvo-ipc-control-") {
    // Clients of other users must reach the socket; the folder stays root's
    // and closed to writers, as the service's own.
    ::chmod(dir_.path().c_str(), 0755);
    socketPath_ = dir_.path() / "control.sock";
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("control service stub could not listen");
    }
    ::chmod(socketPath_.c_str(), 0666);
    thread_ = std::thread([this] { run(); });
}

ControlServiceStub::~ControlServiceStub() {
    const char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &byte, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

void ControlServiceStub::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

ControlServiceStub::Handler ControlServiceStub::targetHandler(const std::string& endpointPath, unsigned desktopUid,
                                                              unsigned serverUid, unsigned serverPid) {
    return [=](const std::string& request) -> std::optional<std::string> {
        if (request == "SERVER_IPC\n") {
            return "{\"version\":1,\"status\":\"target\",\"endpoint_path\":\"" + endpointPath +
                   "\",\"desktop_uid\":" + std::to_string(desktopUid) +
                   ",\"server_uid\":" + std::to_string(serverUid) + "}";
        }
        if (serverPid != 0 && request == "SERVER_IPC_PEER " + std::to_string(serverPid) + "\n") return "OK\n";
        return std::nullopt;
    };
}

void ControlServiceStub::run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char byte = 0;
        while (request.size() < 256) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 2000) <= 0 || ::read(client, &byte, 1) != 1) break;
            request.push_back(byte);
            if (byte == '\n') break;
        }
        ++requests_;
        {
            // Held while the handler runs, so that replacing it waits for a
            // call in flight and the test's state outlives every call.
            std::lock_guard lock(mutex_);
            if (handler_) {
                if (const auto reply = handler_(request)) {
                    [[maybe_unused]] auto written = ::send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
                }
            }
        }
        ::close(client);
    }
}

}  // namespace orvo_test
