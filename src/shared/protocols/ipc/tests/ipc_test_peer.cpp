// A second process for the IPC tests. Copied as "orvo" and "orvo_server"
// into one folder so that the peer program checks pass for real.
//
//   listen <name> <runtime base>              claim a derived endpoint, then wait
//   listen-explicit <path> <owner> <peer>     claim an explicit endpoint, then wait
//   connect-explicit <path> <peer uid>        connect, report, wait for the server's verdict
//   server <control socket> <endpoint name>   IPC server that echoes every payload
//   client <control socket> <endpoint name> <payload>
//                                             IPC client: send, print the echo, exit
//
// Results go to stdout, one line each.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "shared/protocols/ipc/ipc_api.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"

namespace {

using shared::ipc::IPCApi;
using shared::ipc::LocalSocketError;

void report(const std::string& line) {
    std::cout << line << std::endl;
}

std::string describe(const utils::LocalSocketResult& result) {
    return std::string(utils::localSocketStatusText(result.status)) + " " + std::to_string(result.detail.value());
}

[[noreturn]] void waitForever() {
    for (;;) ::pause();
}

class EchoServer : public shared::ipc::IIPCServerDispatch {
public:
    void newClientConnection(const std::string& id) override { report("new " + id); }
    void clientConnectionClose(const std::string& id) override { report("closed " + id); }
    void onRecvData(const std::string& id, const std::string& payload) override {
        report("recv " + id + " " + payload);
        IPCApi::instance().sendToClient(id, "echo:" + payload);
    }
    void onClientSignatureVerificationFailed() override {}
};

class WaitingClient : public shared::ipc::IIPCClientDispatch {
public:
    explicit WaitingClient(std::string payload) : payload_(std::move(payload)) {}
    void onConnected() override {
        report("connected");
        IPCApi::instance().sendToServer(payload_);
    }
    void onDisconnected() override { report("disconnected"); }
    void onError(LocalSocketError error) override {
        report("error " + std::to_string(static_cast<int>(error)));
        finish();
    }
    void onRecvData(const std::string& payload) override {
        report("recv " + payload);
        finish();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return done_condition_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    }

private:
    void finish() {
        std::lock_guard lock(mutex_);
        done_ = true;
        done_condition_.notify_all();
    }
    std::string payload_;
    std::mutex mutex_;
    std::condition_variable done_condition_;
    bool done_ = false;
};

int runServer(const std::string& control, const std::string& name) {
    static EchoServer dispatch;
    IPCApi& api = IPCApi::instance();
    api.setDiscovery(shared::ipc::serviceIpcDiscovery(control));
    api.setServerDispatch(&dispatch);
    api.setServerAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
    try {
        api.initServer(std::wstring(name.begin(), name.end()), L"key");
    } catch (const std::exception& error) {
        report(std::string("init_failed ") + error.what());
        return 2;
    }
    report("listening");
    waitForever();
}

int runClient(const std::string& control, const std::string& name, const std::string& payload) {
    WaitingClient dispatch(payload);
    IPCApi& api = IPCApi::instance();
    api.setDiscovery(shared::ipc::serviceIpcDiscovery(control));
    api.setClientDispatch(&dispatch);
    api.connectToServer(std::wstring(name.begin(), name.end()));
    const bool finished = dispatch.wait();
    api.clearClientDispatch();
    api.releaseClient();
    return finished ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc == 4) {
        auto server = utils::LocalSocketServer::create(std::string(argv[3]));
        report("listen " + describe(server->listen(argv[2])));
        waitForever();
    }
    if (mode == "listen-explicit" && argc == 5) {
        auto server = utils::LocalSocketServer::create(
            utils::ExplicitEndpoint{argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                                    static_cast<std::uint32_t>(std::stoul(argv[4]))});
        report("listen " + describe(server->listen("")));
        waitForever();
    }
    if (mode == "connect-explicit" && argc == 4) {
        auto socket = utils::LocalSocket::create(
            utils::ExplicitEndpoint{argv[2], 0, static_cast<std::uint32_t>(std::stoul(argv[3]))});
        report("connect " + describe(socket->connect("", 2000)));
        // A server that refuses us closes the connection.
        report("read " + describe(socket->waitForReadyRead(300)));
        return 0;
    }
    if (mode == "server" && argc == 4) return runServer(argv[2], argv[3]);
    if (mode == "client" && argc == 5) return runClient(argv[2], argv[3], argv[4]);
    std::cerr << "usage: see the comment at the top of ipc_test_peer.cpp\n";
    return 64;
}
