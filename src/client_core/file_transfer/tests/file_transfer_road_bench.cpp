// The controller's file transfer over the whole road, one command per
// transfer as a user runs it: orvo_headless_file_transfer through the
// business backend stand-in and the engine stand-in's relay to the
// controlled side's real file-transfer module (orvo_file_transfer_test_peer),
// beside rsync to an `rsync --daemon` on loopback moving the same files in
// the same run. One 1 GiB file and 10,000 files of 4 KiB, each way. Both
// sides write as the test user (as root); every file lives in /dev/shm and
// goes away at the end. The time of each command includes its connection.
// Durability: our receivers sync the resume record and its folder to disk
// at each change (a file's start and its end), not the files' data; rsync
// --fsync syncs every file it writes, plain rsync syncs nothing. Both run
// beside ours. Ratios (rsync's time over ours) print last.
//
//   orvo_client_file_transfer_road_bench [--benchmark_filter=...]

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kLargeFileBytes = 1ll << 30;
constexpr int kSmallFiles = 10000;
constexpr int kSmallFileBytes = 4096;
constexpr std::int64_t kSmallTotal = std::int64_t{kSmallFiles} * kSmallFileBytes;

std::string besideMe(const char* name) { return (fs::read_symlink("/proc/self/exe").parent_path() / name).string(); }

void giveTo(const fs::path& root, uid_t uid) {
    if (geteuid() != 0) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) (void)lchown(entry.path().c_str(), uid, uid);
    (void)lchown(root.c_str(), uid, uid);
}

// A loopback port nobody listens on now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The source files: "large/large.bin" and "small/<n>" below `root`.
void writeSources(const fs::path& root) {
    fs::create_directories(root / "large");
    std::string block(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : block) c = static_cast<char>(random());
    {
        std::ofstream large(root / "large" / "large.bin", std::ios::binary);
        for (std::int64_t written = 0; written < kLargeFileBytes; written += static_cast<std::int64_t>(block.size())) {
            block[0] = static_cast<char>(written >> 20);  // no two megabytes alike
            large.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    fs::create_directories(root / "small");
    for (int i = 0; i < kSmallFiles; ++i) {
        std::ofstream(root / "small" / std::to_string(i), std::ios::binary)
            .write(block.data() + i * 64, kSmallFileBytes);
    }
}

// Everything both sides need, started once for the whole run.
class Road {
public:
    Road() {
        if (!backend_.ok()) {
            error_ = "backend: " + backend_.error();
            return;
        }
        const auto user = geteuid() == 0 ? orvo_test::ensureTestUser() : std::optional<uid_t>(geteuid());
        if (!user) {
            error_ = "no test user";
            return;
        }
        uid_ = *user;
        fs::create_directory(machine() / "ftp_metadata");
        chmod((machine() / "ftp_metadata").c_str(), 01777);
        chmod(dir_.path().c_str(), 0755);
        for (const char* side : {"local", "remote", "remote/in", "local/in"}) fs::create_directories(dir_ / side);
        writeSources(dir_ / "local");
        writeSources(dir_ / "remote");
        giveTo(dir_ / "remote", uid_);
        if (!backend_.writeClientSettings(dir_ / "backend.ini")) {
            error_ = "backend settings";
            return;
        }
        const std::string data = "{\"token\":\"ft-bench-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes(
            "{\"/api/v1/room/join/by_device/ft-bench\":{\"status\":200,\"code\":0,\"msg\":\"m\","
            "\"data\":" +
            data + "}}");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{besideMe("orvo_file_transfer_test_peer"), "ft-bench-room", relay_.address(),
                                     std::to_string(uid_), machine().native(), (dir_ / "remote" / "inbox").native()});
        if (!peer_->expect("room ", 10s)) {
            error_ = "the controlled peer did not join its room";
            return;
        }
        if (!startRsyncDaemon()) {
            error_ = "rsync --daemon did not start";
            return;
        }
    }
    ~Road() {
        if (rsyncd_) rsyncd_->stop();
    }

    const std::string& error() const { return error_; }
    fs::path machine() const { return dir_.path(); }
    fs::path local() const { return dir_ / "local"; }
    fs::path remote() const { return dir_ / "remote"; }

    // One headless transfer of `name` below `source` into `target`.
    bool orvo(const std::string& direction, const fs::path& source, const std::string& name, const fs::path& target) {
        orvo_test::ProcessOptions options;
        options.timeout = 600s;
        const orvo_test::ProcessResult result = orvo_test::runProcess(
            {besideMe("orvo_headless_file_transfer"), "--backend-settings", (dir_ / "backend.ini").native(),
             "--device-id", "ft-bench", "--cache-dir", (dir_ / "cache").native(), "--machine-data", machine().native(),
             direction, source.native(), name, target.native(), "--action", "1"},
            options);
        return result.exitCode == 0;
    }

    // rsync between `local()` and the daemon's module (the remote side);
    // with `fsync` the receiving end syncs every file it writes.
    bool rsync(const std::string& from, const std::string& to, bool fsync) {
        orvo_test::ProcessOptions options;
        options.timeout = 600s;
        std::vector<std::string> command{"rsync", "-a", "--port", std::to_string(rsyncPort_)};
        if (fsync) command.emplace_back("--fsync");
        command.insert(command.end(), {from, to});
        return orvo_test::runProcess(command, options).exitCode == 0;
    }
    std::string module() const { return "rsync://127.0.0.1/remote/"; }

    // Empties the receiving folders so every run writes fresh files.
    void clearTargets() {
        for (const fs::path& folder : {local() / "in", remote() / "in"}) {
            for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
        }
        giveTo(remote() / "in", uid_);
    }

private:
    bool startRsyncDaemon() {
        rsyncPort_ = freeLoopbackPort();
        const std::string user = geteuid() == 0 ? orvo_test::testUserName() : "";
        std::ofstream config(dir_ / "rsyncd.conf");
        config << "use chroot = no\nport = " << rsyncPort_ << "\naddress = 127.0.0.1\n"
               << "pid file = " << (dir_ / "rsyncd.pid").native() << "\n[remote]\npath = " << remote().native()
               << "\nread only = no\n";
        if (!user.empty()) config << "uid = " << user << "\ngid = " << user << "\n";
        config.close();
        rsyncd_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"rsync", "--daemon", "--no-detach", "--config", (dir_ / "rsyncd.conf").native()});
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (orvo_test::runProcess({"rsync", "--port", std::to_string(rsyncPort_), module()}).exitCode == 0) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    orvo_test::TempDir dir_{"orvo-ft-road-bench-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    uid_t uid_ = 0;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    std::unique_ptr<orvo_test::BackgroundProcess> rsyncd_;
    int rsyncPort_ = 0;
    std::string error_;
};

std::unique_ptr<Road> g_road;  // started by the first benchmark that runs

Road& road() {
    if (!g_road) g_road = std::make_unique<Road>();
    return *g_road;
}

template <typename Transfer>
void run(benchmark::State& state, std::int64_t bytes, Transfer transfer) {
    Road& r = road();
    if (!r.error().empty()) return state.SkipWithError(r.error().c_str());
    for (auto _ : state) {
        state.PauseTiming();
        r.clearTargets();
        state.ResumeTiming();
        if (!transfer(r)) return state.SkipWithError("the transfer failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// rsync's side of each pair, plain and with every written file synced.
bool rsyncUpload(Road& r, const char* name, bool fsync) {
    return r.rsync((r.local() / name).native(), r.module() + "in/", fsync);
}
bool rsyncDownload(Road& r, const char* name, bool fsync) {
    return r.rsync(r.module() + name, (r.local() / "in").native() + "/", fsync);
}

void BM_OrvoUploadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return r.orvo("upload", r.local(), "large", r.remote() / "in"); });
}
void BM_RsyncUploadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return rsyncUpload(r, "large", false); });
}
void BM_RsyncFsyncUploadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return rsyncUpload(r, "large", true); });
}
void BM_OrvoDownloadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return r.orvo("download", r.remote(), "large", r.local() / "in"); });
}
void BM_RsyncDownloadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return rsyncDownload(r, "large", false); });
}
void BM_RsyncFsyncDownloadLarge(benchmark::State& state) {
    run(state, kLargeFileBytes, [](Road& r) { return rsyncDownload(r, "large", true); });
}
void BM_OrvoUploadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return r.orvo("upload", r.local(), "small", r.remote() / "in"); });
}
void BM_RsyncUploadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return rsyncUpload(r, "small", false); });
}
void BM_RsyncFsyncUploadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return rsyncUpload(r, "small", true); });
}
void BM_OrvoDownloadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return r.orvo("download", r.remote(), "small", r.local() / "in"); });
}
void BM_RsyncDownloadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return rsyncDownload(r, "small", false); });
}
void BM_RsyncFsyncDownloadSmall(benchmark::State& state) {
    run(state, kSmallTotal, [](Road& r) { return rsyncDownload(r, "small", true); });
}

#define ORVO_ROAD_BENCH(name) BENCHMARK(name)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
ORVO_ROAD_BENCH(BM_OrvoUploadLarge);
ORVO_ROAD_BENCH(BM_RsyncFsyncUploadLarge);
ORVO_ROAD_BENCH(BM_RsyncUploadLarge);
ORVO_ROAD_BENCH(BM_OrvoDownloadLarge);
ORVO_ROAD_BENCH(BM_RsyncFsyncDownloadLarge);
ORVO_ROAD_BENCH(BM_RsyncDownloadLarge);
ORVO_ROAD_BENCH(BM_OrvoUploadSmall);
ORVO_ROAD_BENCH(BM_RsyncFsyncUploadSmall);
ORVO_ROAD_BENCH(BM_RsyncUploadSmall);
ORVO_ROAD_BENCH(BM_OrvoDownloadSmall);
ORVO_ROAD_BENCH(BM_RsyncFsyncDownloadSmall);
ORVO_ROAD_BENCH(BM_RsyncDownloadSmall);

}  // namespace

int main(int argc, char** argv) {
    setenv("TMPDIR", "/dev/shm", 1);  // the files, the backend's and the programs' folders
    const std::string plain =
        "rsync -a to an rsync --daemon on loopback, files written as the same user, no file data synced (as ours)";
    const std::string synced =
        "rsync -a --fsync to an rsync --daemon on loopback, files written as the same user, "
        "every written file synced (more than ours)";
    std::vector<orvo_bench::BenchmarkPair> pairs;
    for (const char* work : {"UploadLarge", "DownloadLarge", "UploadSmall", "DownloadSmall"}) {
        pairs.push_back({std::string("BM_Orvo") + work, std::string("BM_Rsync") + work, plain});
    }
    for (const char* work : {"UploadLarge", "DownloadLarge", "UploadSmall", "DownloadSmall"}) {
        pairs.push_back({std::string("BM_Orvo") + work, std::string("BM_RsyncFsync") + work, synced});
    }
    const int result = orvo_bench::runBenchmarksWithPairs(argc, argv, pairs);
    g_road.reset();
    return result;
}
