// Downloads and uploads through the engine stand-in's relay: one 1 GiB file
// and 10,000 small files, in normal mode (one block in flight) and speedy
// mode (blocks pumped every millisecond), beside socat relaying the same
// bytes between two loopback TCP endpoints in the same run; and the listing
// of a 100,000-entry folder beside `ls -f | gzip`. The pairs' ratios print
// last. As root the files belong to a test user and every file operation
// runs with that user's identity, as in the server. The files (about 2 GiB)
// live in /dev/shm and are removed at the end.
//
//   orvo_server_file_transfer_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include "relay_server.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_user.h"
#include "tests/support/socat_loopback_path.h"
#include "utils/string/compression_zlib.h"
#include "utils/thread_runtime/thread_runner.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kLargeFileBytes = 1ll << 30;
constexpr int kSmallFiles = 10000;
constexpr int kSmallFileBytes = 4096;
constexpr int kListingEntries = 100000;
constexpr long kSocatBuffer = 204800;  // one transfer block

std::mutex g_mutex;
std::condition_variable g_changed;
std::atomic<int> g_roomState{-1};
std::atomic<int> g_controllerRoom{-1};
std::atomic<int> g_peer{-1};
std::atomic<bool> g_done{false};
StreamerControlledInterface* g_cd = nullptr;
StreamerControllerInterface* g_cr = nullptr;
SessionHandle_t g_controlled = 0;
SessionHandle_t g_controller = 0;

void notify() {
    std::lock_guard lock(g_mutex);
    g_changed.notify_all();
}

template <typename F>
bool waitUntil(F done, std::chrono::seconds limit = 600s) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, limit, done);
}

// ------------------------------------------------------ controlled side --

// The server's main loop, the file runner and the browsing handler.
struct Server {
    std::unique_ptr<utils::thread_runtime::IThreadRunner> mainLoop =
        utils::thread_runtime::createThreadRunner("main loop");
    std::unique_ptr<utils::thread_runtime::IThreadRunner> fileRunner =
        utils::thread_runtime::createThreadRunner("file thread");
    std::unique_ptr<file_transfer::FileTransferFTP> ftp;
    std::atomic<int> ftp2Level{1};

    void start(std::optional<uid_t> user) {
        mainLoop->start();
        fileRunner->start();
        file_transfer::FileTransferDependencies deps;
        deps.mainLoop = mainLoop.get();
        deps.fileRunner = fileRunner.get();
        deps.peerFtpLevel = [] { return 2; };
        deps.peerFtp2Level = [this] { return ftp2Level.load(); };
        file_transfer::prepareFileAccessForUser(deps, user, {});
        mainLoop->postTask([this, deps] {
            ftp = std::make_unique<file_transfer::FileTransferFTP>(deps);
            ftp->requestSender = [](const qz_pb::RpcRequest& request, bool fileChannel) {
                qz_pb::Message envelope;
                *envelope.mutable_rpc_request() = request;
                const std::string bytes = envelope.SerializeAsString();
                const int sent = fileChannel
                                     ? g_cd->SendFileData(g_controlled, bytes.data(), static_cast<int>(bytes.size()))
                                     : g_cd->SendTextData(g_controlled, bytes.data(), static_cast<int>(bytes.size()));
                return sent == 0;
            };
            ftp->responseSender = [](const qz_pb::RpcResponse& response) {
                qz_pb::Message envelope;
                *envelope.mutable_rpc_response() = response;
                const std::string bytes = envelope.SerializeAsString();
                return g_cd->SendTextData(g_controlled, bytes.data(), static_cast<int>(bytes.size())) == 0;
            };
            ftp->onControlled();
        });
    }
};

Server& server() {
    static Server instance;
    return instance;
}

void deliverToServer(const char* data, int length) {
    auto envelope = std::make_shared<qz_pb::Message>();
    if (!envelope->ParseFromArray(data, length)) return;
    server().mainLoop->postTask([envelope] {
        if (envelope->has_rpc_request()) {
            server().ftp->handleRequest(envelope->rpc_request().request_header(),
                                        envelope->rpc_request().file_transfer_ftp_request());
        } else if (envelope->has_rpc_response()) {
            server().ftp->handleResponse(envelope->rpc_response().response_header(),
                                         envelope->rpc_response().file_transfer_ftp_response());
        }
    });
}

void cdData(SessionHandle_t, const char* data, int length) { deliverToServer(data, length); }
void cdIgnore(SessionHandle_t, const char*, int) {}
void cdRoom(SessionHandle_t, ControlledRoomState state) {
    g_roomState = state;
    notify();
}
void cdPeer(SessionHandle_t, PeerConnectionState) {}

// ------------------------------------------------------ controller side --

// What the controller does with the server's messages; runs on the engine's
// thread, as a client's engine callbacks do before they are posted.
std::function<void(const qz_pb::Message&)> g_controllerLogic;

void sendToServer(const qz_pb::FileTransferFtpRequest* request, const qz_pb::FileTransferFtpResponse* response,
                  bool fileChannel = false) {
    qz_pb::Message envelope;
    if (request != nullptr) *envelope.mutable_rpc_request()->mutable_file_transfer_ftp_request() = *request;
    if (response != nullptr) *envelope.mutable_rpc_response()->mutable_file_transfer_ftp_response() = *response;
    const std::string bytes = envelope.SerializeAsString();
    if (fileChannel) {
        g_cr->SendCustomData(g_controller, bytes.data(), static_cast<int>(bytes.size()));
    } else {
        g_cr->SendTextData(g_controller, bytes.data(), static_cast<int>(bytes.size()));
    }
}

void crData(SessionHandle_t, const char* data, int length) {
    qz_pb::Message envelope;
    if (envelope.ParseFromArray(data, length) && g_controllerLogic) g_controllerLogic(envelope);
}
void crIgnore(SessionHandle_t, const char*, int) {}
void crRoom(SessionHandle_t, ControllerRoomState state) {
    g_controllerRoom = state;
    notify();
}
void crPeer(SessionHandle_t, PeerConnectionState state, PeerUnavailableReason) {
    g_peer = state;
    notify();
}

struct EngineSession {
    zodizazuvov::relay::RelayServer relay;
    std::thread relayThread;

    EngineSession() {
        std::signal(SIGPIPE, SIG_IGN);
        relay.listen({"127.0.0.1", 0});
        relayThread = std::thread([this] { relay.run(); });
        static const StreamerControlledCallbacks cdCallbacks = {cdIgnore, cdData,   cdData,  cdIgnore, cdRoom,
                                                                cdIgnore, cdIgnore, nullptr, nullptr,  nullptr,
                                                                nullptr,  cdPeer,   nullptr, nullptr,  cdIgnore};
        static const StreamerControllerCallbacks crCallbacks = {crIgnore, nullptr, nullptr,  crIgnore, crData,  crData,
                                                                crIgnore, crRoom,  crIgnore, crIgnore, nullptr, crPeer,
                                                                nullptr,  nullptr, crIgnore, crIgnore, crIgnore};
        g_cd = ExchangeControlledInterface(&cdCallbacks);
        g_cr = ExchangeControllerInterface(&crCallbacks);
        g_cd->Initialize("", "", "ftbench");
        g_cr->Init("", "", "ftbench");
        const std::string address = "127.0.0.1:" + std::to_string(relay.port());
        const std::string token = "ftbench";
        char* servers[1] = {const_cast<char*>(address.c_str())};
        int32_t lengths[1] = {static_cast<int32_t>(address.size())};
        StreamerRoomConfig config{};
        config.token = token.c_str();
        config.tokenLength = static_cast<int32_t>(token.size());
        config.signalServers = servers;
        config.signalServerLengths = lengths;
        config.signalServerCount = 1;
        g_controlled = g_cd->CreateRoom(&config);
        waitUntil([] { return g_roomState == kControlledRoomCreated; }, 10s);
        StreamerRoomLoginInfo login{};
        login.token = token.c_str();
        login.tokenLength = static_cast<int32_t>(token.size());
        login.signalServers = const_cast<const char**>(servers);
        login.signalServerLengths = lengths;
        login.signalServerCount = 1;
        g_controller = g_cr->LoginRoom(&login);
        waitUntil([] { return g_controllerRoom == kControllerRoomLogined; }, 10s);
        StreamerSessionStartInfo start{};
        g_cr->StartSession(g_controller, &start);
        waitUntil([] { return g_peer == kPeerConnected; }, 10s);
    }
    ~EngineSession() {
        g_cr->Release();
        g_cd->Finalize();
        relay.stop();
        relayThread.join();
    }
};

// ------------------------------------------------------------- fixtures --

struct Files {
    std::optional<uid_t> user;
    fs::path root;
    fs::path large;
    fs::path small;
    fs::path listing;
    fs::path uploads;
};

void giveTo(const fs::path& path, std::optional<uid_t> user) {
    if (user && geteuid() == 0) {
        if (lchown(path.c_str(), *user, getpwuid(*user)->pw_gid) != 0) std::abort();
    }
}

Files& files() {
    static Files made = [] {
        Files f;
        if (geteuid() == 0) {
            f.user = orvo_test::ensureTestUser("orvoftuser");
            if (!f.user) std::abort();
        } else {
            f.user = geteuid();
        }
        // Memory-backed, like socat's bytes: the transport is measured, not a
        // disk that other programs of the machine share.
        f.root = "/dev/shm/orvo-ft-bench";
        fs::create_directories(f.root);
        chmod(f.root.c_str(), 0755);
        giveTo(f.root, f.user);
        f.large = f.root / "large.bin";
        if (!fs::exists(f.large) || fs::file_size(f.large) != static_cast<std::uintmax_t>(kLargeFileBytes)) {
            std::ofstream out(f.large, std::ios::binary | std::ios::trunc);
            std::string chunk(1 << 20, '\0');
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
            for (std::int64_t written = 0; written < kLargeFileBytes; written += chunk.size()) out << chunk;
        }
        giveTo(f.large, f.user);
        f.small = f.root / "small";
        if (!fs::exists(f.small / std::to_string(kSmallFiles - 1))) {
            fs::create_directories(f.small);
            const std::string content(kSmallFileBytes, 's');
            for (int i = 0; i < kSmallFiles; ++i) std::ofstream(f.small / std::to_string(i)) << content;
        }
        giveTo(f.small, f.user);
        for (const auto& entry : fs::directory_iterator(f.small)) giveTo(entry.path(), f.user);
        f.listing = f.root / "listing";
        if (!fs::exists(f.listing / std::to_string(kListingEntries - 1))) {
            fs::create_directories(f.listing);
            for (int i = 0; i < kListingEntries; ++i) std::ofstream(f.listing / std::to_string(i));
        }
        f.uploads = f.root / "uploads";
        fs::create_directories(f.uploads);
        giveTo(f.uploads, f.user);
        return f;
    }();
    return made;
}

EngineSession& session() {
    static EngineSession engine;
    static bool started = [] {
        server().start(files().user);
        return true;
    }();
    (void)started;
    return engine;
}

std::int32_t g_nextTask = 1;

std::string peerPath(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// ------------------------------------------------------------ downloads --

std::atomic<std::int64_t> g_receivedBytes{0};

// The controller's download: accept every file, confirm every block.
void downloadLogic(const qz_pb::Message& envelope) {
    if (!envelope.has_rpc_request()) return;
    const auto& request = envelope.rpc_request().file_transfer_ftp_request();
    qz_pb::FileTransferFtpResponse answer;
    if (request.has_file_ask()) {
        *answer.mutable_file_confirm()->mutable_id() = request.file_ask().id();
        answer.mutable_file_confirm()->set_err(qz_pb::FT_SUCCEEDED);
    } else if (request.has_file_block()) {
        g_receivedBytes += static_cast<std::int64_t>(request.file_block().data().size());
        *answer.mutable_block_confirm()->mutable_id() = request.file_block().id();
        answer.mutable_block_confirm()->set_block_id(request.file_block().block_id());
        answer.mutable_block_confirm()->set_err(qz_pb::FT_SUCCEEDED);
        answer.mutable_block_confirm()->set_block_len(static_cast<int>(request.file_block().data().size()));
    } else if (request.has_complete() && request.complete().id().file_index() == -1) {
        g_done = true;
        notify();
        return;
    } else {
        return;
    }
    sendToServer(nullptr, &answer);
}

void runDownload(benchmark::State& state, const fs::path& source, std::int64_t bytes, int ftp2Level) {
    session();
    server().ftp2Level = ftp2Level;
    g_controllerLogic = downloadLogic;
    for (auto _ : state) {
        g_done = false;
        g_receivedBytes = 0;
        qz_pb::FileTransferFtpRequest request;
        request.mutable_send_request()->mutable_id()->set_task_id(g_nextTask++);
        request.mutable_send_request()->set_path(peerPath(source));
        sendToServer(&request, nullptr);
        if (!waitUntil([] { return g_done.load(); }) || g_receivedBytes != bytes) {
            state.SkipWithError("download incomplete");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

#define ORVO_FT_BENCH(name) BENCHMARK(name)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

constexpr std::int64_t kSmallTotal = std::int64_t{kSmallFiles} * kSmallFileBytes;

void BM_DownloadLargeNormal(benchmark::State& state) { runDownload(state, files().large, kLargeFileBytes, 1); }
void BM_DownloadLargeSpeedy(benchmark::State& state) { runDownload(state, files().large, kLargeFileBytes, 2); }
void BM_DownloadSmallNormal(benchmark::State& state) { runDownload(state, files().small, kSmallTotal, 1); }
void BM_DownloadSmallSpeedy(benchmark::State& state) { runDownload(state, files().small, kSmallTotal, 2); }
ORVO_FT_BENCH(BM_DownloadLargeNormal);
ORVO_FT_BENCH(BM_DownloadLargeSpeedy);
ORVO_FT_BENCH(BM_DownloadSmallNormal);
ORVO_FT_BENCH(BM_DownloadSmallSpeedy);

// -------------------------------------------------------------- uploads --

// The controller's upload: one block in flight, as the client sends.
struct UploadState {
    std::int32_t task = 0;
    std::vector<std::pair<std::string, std::int64_t>> files;  // name, size
    std::int32_t index = 0;                                   // 1-based file in progress
    std::int64_t offset = 0;
    std::int32_t blockId = 0;
    std::string block;
};
UploadState g_upload;

void sendUploadBlockOrComplete() {
    auto& u = g_upload;
    const std::int64_t size = u.files[u.index - 1].second;
    qz_pb::FileTransferFtpRequest request;
    if (u.offset < size) {
        const std::int64_t length = std::min<std::int64_t>(size - u.offset, static_cast<std::int64_t>(u.block.size()));
        auto* block = request.mutable_file_block();
        block->mutable_id()->set_task_id(u.task);
        block->mutable_id()->set_file_index(u.index);
        block->set_block_id(++u.blockId);
        block->set_data(u.block.data(), static_cast<std::size_t>(length));
        u.offset += length;
        sendToServer(&request, nullptr, true);
        return;
    }
    auto* complete = request.mutable_complete();
    complete->mutable_id()->set_task_id(u.task);
    complete->mutable_id()->set_file_index(u.index);
    complete->set_error(qz_pb::FT_SUCCEEDED);
    sendToServer(&request, nullptr);
}

void askNextUploadFile() {
    auto& u = g_upload;
    ++u.index;
    u.offset = 0;
    u.blockId = 0;
    qz_pb::FileTransferFtpRequest request;
    if (u.index > static_cast<std::int32_t>(u.files.size())) {
        g_done = true;
        notify();
        return;
    }
    auto* ask = request.mutable_file_ask();
    ask->mutable_id()->set_task_id(u.task);
    ask->mutable_id()->set_file_index(u.index);
    ask->set_file_size(static_cast<std::uint64_t>(u.files[u.index - 1].second));
    sendToServer(&request, nullptr);
}

void uploadLogic(const qz_pb::Message& envelope) {
    if (!envelope.has_rpc_response()) return;
    const auto& response = envelope.rpc_response().file_transfer_ftp_response();
    if (response.has_receive_response()) {
        askNextUploadFile();
    } else if (response.has_file_confirm()) {
        if (response.file_confirm().err() != qz_pb::FT_SUCCEEDED) {
            g_done = true;
            notify();
            return;
        }
        sendUploadBlockOrComplete();
    } else if (response.has_block_confirm()) {
        sendUploadBlockOrComplete();
    } else if (response.has_result()) {
        askNextUploadFile();
    }
}

void runUpload(benchmark::State& state, std::vector<std::pair<std::string, std::int64_t>> list) {
    session();
    g_controllerLogic = uploadLogic;
    std::int64_t total = 0;
    for (const auto& item : list) total += item.second;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& entry : fs::directory_iterator(files().uploads)) fs::remove_all(entry.path());
        state.ResumeTiming();
        g_done = false;
        g_upload = {g_nextTask++, list, 0, 0, 0, std::string(204800, 'u')};
        qz_pb::FileTransferFtpRequest request;
        auto* receive = request.mutable_receive_request();
        receive->mutable_id()->set_task_id(g_upload.task);
        receive->set_path(peerPath(files().uploads));
        receive->set_file_op_strategy(qz_pb::FOS_OVERRIDE);
        receive->set_task_unique_id("bench-" + std::to_string(g_upload.task));
        qz_pb::FileList fileList;
        for (const auto& [name, size] : list) {
            qz_pb::FileInfo* info = fileList.add_files();
            info->set_rel_path(name);
            info->set_size(static_cast<std::uint64_t>(size));
        }
        const std::string serialized = fileList.SerializeAsString();
        const std::vector<std::uint8_t> compressed = utils::string::zlibCompress(serialized);
        receive->set_list_data(compressed.data(), compressed.size());
        sendToServer(&request, nullptr);
        if (!waitUntil([] { return g_done.load(); }) || g_upload.index <= static_cast<std::int32_t>(list.size())) {
            state.SkipWithError("upload incomplete");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// An upload is one block in flight whatever the mode: the controller paces it.
void BM_UploadLarge(benchmark::State& state) { runUpload(state, {{"large.bin", kLargeFileBytes}}); }
void BM_UploadSmall(benchmark::State& state) {
    std::vector<std::pair<std::string, std::int64_t>> list;
    for (int i = 0; i < kSmallFiles; ++i) list.emplace_back(std::to_string(i), kSmallFileBytes);
    runUpload(state, list);
}
ORVO_FT_BENCH(BM_UploadLarge);
ORVO_FT_BENCH(BM_UploadSmall);

// ---------------------------------------------------------------- socat --

void socatBytes(benchmark::State& state, std::int64_t bytes) {
    std::atomic<std::int64_t> target{bytes};
    orvo_bench::SocatLoopbackPath path(orvo_bench::SocatLoopbackPath::FarEnd::Sink, kSocatBuffer,
                                       [&](std::int64_t total) {
                                           if (total >= target) notify();
                                       });
    if (!path.ready()) {
        state.SkipWithError("socat did not start");
        return;
    }
    const std::string chunk(204800, 'x');
    for (auto _ : state) {
        path.resetReceived();
        for (std::int64_t sent = 0; sent < bytes; sent += static_cast<std::int64_t>(chunk.size())) {
            path.writeAll({chunk.data(), static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), bytes - sent))});
        }
        waitUntil([&] { return path.received() >= bytes; });
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
void BM_SocatLarge(benchmark::State& state) { socatBytes(state, kLargeFileBytes); }
void BM_SocatSmall(benchmark::State& state) { socatBytes(state, kSmallTotal); }
ORVO_FT_BENCH(BM_SocatLarge);
ORVO_FT_BENCH(BM_SocatSmall);

// -------------------------------------------------------------- listing --

std::atomic<std::int64_t> g_listingBytes{0};

void BM_ListFolder(benchmark::State& state) {
    session();
    g_controllerLogic = [](const qz_pb::Message& envelope) {
        if (!envelope.has_rpc_response()) return;
        const auto& response = envelope.rpc_response().file_transfer_ftp_response();
        if (!response.has_file_directory()) return;
        g_listingBytes = static_cast<std::int64_t>(response.file_directory().dir_data().size());
        g_done = true;
        notify();
    };
    for (auto _ : state) {
        g_done = false;
        qz_pb::FileTransferFtpRequest request;
        request.mutable_read_dir()->set_path(peerPath(files().listing));
        sendToServer(&request, nullptr);
        waitUntil([] { return g_done.load(); });
    }
    state.counters["compressed_bytes"] = static_cast<double>(g_listingBytes.load());
}
ORVO_FT_BENCH(BM_ListFolder);

void BM_LsGzip(benchmark::State& state) {
    const std::string command = "ls -f '" + files().listing.string() + "' | gzip > /dev/null";
    for (auto _ : state) orvo_test::runProcess({"sh", "-c", command});
}
ORVO_FT_BENCH(BM_LsGzip);

}  // namespace

int main(int argc, char** argv) {
    // The transfer path, not the console: the server writes these lines to
    // its log file, the benchmark would print them.
    utils::setLogLevel(utils::kLogWarn);
    // Resume records go where the storage runtime keeps them, root-owned.
    const fs::path machine = "/dev/shm/orvo-ft-bench-machine";
    fs::create_directories(machine / "ftp_metadata");
    chmod(machine.c_str(), 0755);
    chmod((machine / "ftp_metadata").c_str(), 01777);
    shared::business_state::setMachineDataDirectoryOverride(machine);
    const std::string socat = "socat -b 204800 relaying loopback TCP to a local sink, same bytes";
    const int result = orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_DownloadLargeNormal", "BM_SocatLarge", socat},
         {"BM_DownloadLargeSpeedy", "BM_SocatLarge", socat},
         {"BM_UploadLarge", "BM_SocatLarge", socat},
         {"BM_DownloadSmallNormal", "BM_SocatSmall", socat},
         {"BM_DownloadSmallSpeedy", "BM_SocatSmall", socat},
         {"BM_UploadSmall", "BM_SocatSmall", socat},
         {"BM_ListFolder", "BM_LsGzip", "ls -f | gzip > /dev/null on the same folder"}});
    fs::remove_all("/dev/shm/orvo-ft-bench");
    fs::remove_all(machine);
    return result;
}
