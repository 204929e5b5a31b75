#pragma once

// Test stand-in for orvo_server's machine storage service: a thread that
// answers storage frames on a socket in a private directory. "Encryption"
// is a reversible tag tied to the scope and name, enough to tell a value
// that went through the service from one that did not. Needs root (the
// client only talks to root-owned sockets of root peers).

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "shared/business/business_state/machine_storage.h"
#include "tests/support/temp_dir.h"

namespace shared::business_state::testing {

class MachineStorageTestServer {
public:
    // PassDescriptor attaches a descriptor to a good answer. The server runs
    // in the client's process, so it frees number 0 first: the client then
    // receives the descriptor as 0, the lowest free number. The test puts
    // the old 0 back with restoreDescriptorZero.
    enum class Mode { Normal, Refuse, WrongId, Slow, CorruptDecrypt, PassDescriptor };

    MachineStorageTestServer() {
        path_ = dir_.path() / "storage.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] { serve(); });
        setMachineStorageSocketPath(path_);
    }

    ~MachineStorageTestServer() {
        stopping_ = true;
        if (listener_ >= 0) {
            ::shutdown(listener_, SHUT_RDWR);
            ::close(listener_);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        setMachineStorageSocketPath("/run/orvo-server-storage.sock");
        restoreDescriptorZero();
    }

    void restoreDescriptorZero() {
        const int saved = savedZero_.exchange(-1);
        if (saved >= 0) {
            ::dup2(saved, 0);
            ::close(saved);
        }
    }

    bool ok() const { return listener_ >= 0; }
    void setMode(Mode mode) { mode_ = mode; }
    int requestCount() const { return requests_.load(); }

    static std::string seal(std::uint8_t scope, const std::string& name, const std::string& data) {
        std::string out = "SEALED" + std::to_string(scope) + ":" + name + ":";
        for (const char c : data) {
            out.push_back(static_cast<char>(c ^ 0x5a));
        }
        return out;
    }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            std::string frame;
            char buffer[4096];
            ssize_t count = 0;
            while ((count = ::read(client, buffer, sizeof(buffer))) > 0) {
                frame.append(buffer, static_cast<size_t>(count));
            }
            ++requests_;
            const std::string reply = answer(frame);
            if (mode_ == Mode::Slow) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            }
            if (mode_ == Mode::PassDescriptor) {
                sendWithDescriptor(client, reply);
            } else {
                (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    void sendWithDescriptor(int client, const std::string& reply) {
        const int passed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        savedZero_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        ::close(0);
        iovec data{const_cast<char*>(reply.data()), reply.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &passed, sizeof(int));
        (void)::sendmsg(client, &message, MSG_NOSIGNAL);
        // Numbers freed here could be handed out first: keep them until the
        // client holds the descriptor (it keeps it until the end of stream).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::fcntl(0, F_GETFD) < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(passed);
    }

    std::string answer(const std::string& frame) const {
        using namespace shared::service_control;
        const auto payload = decodeStorageFrame(frame);
        const auto request = payload ? decodeStorageRequest(*payload) : std::nullopt;
        StorageResponse response;
        response.id = request ? request->id : 0;
        if (request && mode_ != Mode::Refuse) {
            const std::string prefix = "SEALED" + std::to_string(request->scope) + ":" + request->name + ":";
            if (request->operation == kStorageEncrypt) {
                response.success = true;
                response.data = seal(request->scope, request->name, request->data);
            } else if (request->data.compare(0, prefix.size(), prefix) == 0) {
                response.success = true;
                response.data = seal(0, "", request->data.substr(prefix.size())).substr(9);
                if (mode_ == Mode::CorruptDecrypt) {
                    response.data += "x";
                }
            }
        }
        if (mode_ == Mode::WrongId) {
            response.id += 1;
        }
        return encodeStorageFrame(encodeStorageResponse(response).value_or(""));
    }

    orvo_test::TempDir dir_{"orvo-storage-"};
    std::filesystem::path path_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<int> requests_{0};
    std::atomic<int> savedZero_{-1};
};

}  // namespace shared::business_state::testing
