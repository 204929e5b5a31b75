// Test stand-in for the GUI client (copied as "orvo" beside orvo_server).
//   orvo FILE [COMMAND...]: finds the server through the service's control
//     socket, connects, sends each COMMAND, and appends "connected",
//     "disconnected", "error" and every notification it receives as one line
//     to FILE; later sends each line appended to FILE.commands. Retries the
//     connection for ORVO_TEST_CONNECT_SECONDS (30 by default) and then
//     exits 4; otherwise runs until killed.
//   orvo --control REQUEST: sends REQUEST to the service's control socket and
//     prints the answer; exit 3 when none came.
//   orvo --open-proxy-password BASE64: asks the machine storage service to
//     open the sealed proxy password (as proxy_config.ini keeps it) and
//     prints it; exit 3 when no value came.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "server_core/foundation/service/testing/control_socket_request.h"
#include "shared/business/business_state/machine_storage.h"
#include "shared/protocols/ipc/ipc_api.h"
#include "shared/protocols/ipc/ipc_connection_config_linux.h"
#include "utils/string/encoding.h"

namespace {

constexpr wchar_t kServerEndpoint[] = L"UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";
constexpr wchar_t kClientKey[] = L"ORVO-IPC-CLIENT-INIT-KEY-00000000-0000-0000-0000-000000000000";

class Recorder final : public shared::ipc::IIPCClientDispatch {
public:
    explicit Recorder(const char* path) : file_(std::fopen(path, "a")) {}
    ~Recorder() {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    bool connected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connected_;
    }
    void write(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
    void onConnected() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = true;
        }
        write("connected");
    }
    void onDisconnected() override { write("disconnected"); }
    void onError(shared::ipc::LocalSocketError) override { write("error"); }
    void onRecvData(const std::string& payload) override { write(payload); }

private:
    std::mutex mutex_;
    std::FILE* file_;
    bool connected_ = false;
};

int openProxyPassword(const char* sealedBase64) {
    shared::service_control::StorageRequest request;
    request.operation = shared::service_control::kStorageDecrypt;
    request.scope = shared::service_control::kStorageScopeNamed;
    request.name = shared::service_control::kProxyPasswordStorageName;
    if (!utils::string::base64Decode(sealedBase64, request.data)) return 2;
    const auto value = shared::business_state::requestStorage(request);
    if (!value) return 3;
    std::fwrite(value->data(), 1, value->size(), stdout);
    return 0;
}

int connectSeconds() {
    const char* text = std::getenv("ORVO_TEST_CONNECT_SECONDS");
    return text && *text ? std::atoi(text) : 30;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "--control") == 0)
        return argc == 3 ? server::testing::askControlSocket(shared::ipc::kServiceControlSocketPath, argv[2]) : 2;
    if (std::strcmp(argv[1], "--open-proxy-password") == 0) return argc == 3 ? openProxyPassword(argv[2]) : 2;
    Recorder recorder(argv[1]);
    if (!recorder.ok()) return 2;
    shared::ipc::IPCApi api;
    api.setDiscovery(shared::ipc::serviceIpcDiscovery());
    api.setClientDispatch(&recorder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(connectSeconds());
    while (!recorder.connected()) {
        if (std::chrono::steady_clock::now() > deadline) return 4;
        if (api.initClient(kClientKey)) api.connectToServer(kServerEndpoint);
        for (int i = 0; i < 20 && !recorder.connected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!recorder.connected()) api.releaseClient();
    }
    for (int i = 2; i < argc; ++i) api.sendToServer(argv[i]);
    const std::string commands = std::string(argv[1]) + ".commands";
    std::size_t sent = 0;
    for (;;) {
        std::ifstream in(commands);
        std::string line;
        for (std::size_t index = 0; std::getline(in, line); ++index) {
            if (index >= sent) {
                api.sendToServer(line);
                sent = index + 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
