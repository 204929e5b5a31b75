// The controller's file transfer over the whole road, one command per
// transfer as a user runs it: orvo_headless_file_transfer through the
// business backend stand-in and the engine stand-in's relay to the
// controlled side's real file-transfer module (orvo_file_transfer_test_peer),
// beside rsync to an `rsync --daemon` on loopback moving the same files in
// the same run. One 1 GiB file and 10,000 files of 4 KiB, each way. Both
// sides write as the test user (as root). The time of each command includes
// its connection.
//
// Every transfer runs twice: on tmpfs (/dev/shm), where a sync costs
// nothing, and on an ext4 disk, where it costs what it costs: a folder below
// this program's build folder when that is on ext4, otherwise an ext4 image
// in a loop file there, mounted in a mount namespace of this program's own
// (root only; without root the disk runs are skipped with the reason). The
// files, the resume records and the rsync module all live on the medium of
// the run, and go away at the end.
//
// Durability: our receivers commit a file's resume record (the record and
// its folder synced) before the file's first byte, and the uploading
// controller its own record beside it; a finished file's change rides on a
// later commit. Each receiving side names up to ten small files in one
// commit, so a download of small files commits once per ten files; an
// upload still once per file, the uploading controller's. The files' data
// is never synced. `rsync -a
// --fsync` syncs every file it writes (one sync per file, of the data): the
// peer whose syncs match ours, the one the disk runs are judged against. Plain `rsync -a` syncs nothing:
// the peer on tmpfs, where no sync costs anything. Both run beside ours on
// both media. Ratios (rsync's time over ours) print last.
//
//   orvo_client_file_transfer_road_bench [--benchmark_filter=...]

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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
    explicit Road(const fs::path& medium) : dirHolder_(makeDirectoryIn(medium)), dir_(*dirHolder_) {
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
    // The run's folder on `medium`; the other helpers stay on /dev/shm.
    static std::unique_ptr<orvo_test::TempDir> makeDirectoryIn(const fs::path& medium) {
        setenv("TMPDIR", medium.c_str(), 1);
        auto dir = std::make_unique<orvo_test::TempDir>("orvo-ft-road-bench-");
        setenv("TMPDIR", "/dev/shm", 1);
        return dir;
    }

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

    std::unique_ptr<orvo_test::TempDir> dirHolder_;
    const orvo_test::TempDir& dir_;
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    uid_t uid_ = 0;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    std::unique_ptr<orvo_test::BackgroundProcess> rsyncd_;
    int rsyncPort_ = 0;
    std::string error_;
};

// The media of the runs: the folder each one's files live in, or why the
// medium is missing.
struct Medium {
    std::string name;
    std::optional<fs::path> folder;
    std::string missing;
};
std::vector<Medium> g_media;
std::map<std::string, std::unique_ptr<Road>> g_roads;  // started by the first benchmark of each medium

const Medium* findMedium(const std::string& name) {
    for (const Medium& medium : g_media) {
        if (medium.name == name) return &medium;
    }
    return nullptr;
}

template <typename Transfer>
void run(benchmark::State& state, const std::string& mediumName, std::int64_t bytes, Transfer transfer) {
    const Medium* medium = findMedium(mediumName);
    if (medium == nullptr || !medium->folder) return state.SkipWithError(medium ? medium->missing.c_str() : "no medium");
    std::unique_ptr<Road>& slot = g_roads[mediumName];
    if (!slot) slot = std::make_unique<Road>(*medium->folder);
    Road& r = *slot;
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

using Transfer = bool (*)(Road&);

struct Work {
    const char* name;  // "UploadLarge", ...
    std::int64_t bytes;
    Transfer orvo;
    Transfer rsync;
    Transfer rsyncFsync;
};

const std::vector<Work>& works() {
    static const std::vector<Work> all = {
        {"UploadLarge", kLargeFileBytes,
         [](Road& r) { return r.orvo("upload", r.local(), "large", r.remote() / "in"); },
         [](Road& r) { return rsyncUpload(r, "large", false); }, [](Road& r) { return rsyncUpload(r, "large", true); }},
        {"DownloadLarge", kLargeFileBytes,
         [](Road& r) { return r.orvo("download", r.remote(), "large", r.local() / "in"); },
         [](Road& r) { return rsyncDownload(r, "large", false); },
         [](Road& r) { return rsyncDownload(r, "large", true); }},
        {"UploadSmall", kSmallTotal, [](Road& r) { return r.orvo("upload", r.local(), "small", r.remote() / "in"); },
         [](Road& r) { return rsyncUpload(r, "small", false); }, [](Road& r) { return rsyncUpload(r, "small", true); }},
        {"DownloadSmall", kSmallTotal,
         [](Road& r) { return r.orvo("download", r.remote(), "small", r.local() / "in"); },
         [](Road& r) { return rsyncDownload(r, "small", false); },
         [](Road& r) { return rsyncDownload(r, "small", true); }},
    };
    return all;
}

// "BM_Orvo" + work + "_" + medium, and the same for "BM_Rsync" and
// "BM_RsyncFsync": each one transfer, timed whole.
void registerBenchmarks() {
    for (const Medium& medium : g_media) {
        for (const Work& work : works()) {
            for (const auto& [tool, transfer] : {std::pair{"Orvo", work.orvo}, std::pair{"RsyncFsync", work.rsyncFsync},
                                                 std::pair{"Rsync", work.rsync}}) {
                const std::string name = std::string("BM_") + tool + work.name + "_" + medium.name;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [mediumName = medium.name, bytes = work.bytes,
                                              transfer = transfer](benchmark::State& state) {
                                                 run(state, mediumName, bytes, transfer);
                                             })
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// ext4 below the build folder: the folder itself when it is on ext4, else
// an image in a loop file there, mounted in this process's own mount
// namespace (which its children share and which goes away with it).
Medium ext4Medium() {
    Medium medium{"ext4", std::nullopt, ""};
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    struct statfs status {};
    if (statfs(build.c_str(), &status) == 0 && status.f_type == EXT4_SUPER_MAGIC) {
        medium.folder = build;
        return medium;
    }
    if (geteuid() != 0) {
        medium.missing = "the build folder is not on ext4, and mounting an ext4 loop file needs root";
        return medium;
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        medium.missing = "no mount namespace of our own for the ext4 loop file";
        return medium;
    }
    const fs::path image = build / "ft-road-bench-ext4.img";
    const fs::path mountPoint = build / "ft-road-bench-ext4";
    fs::remove(image);
    fs::create_directories(mountPoint);
    {
        std::ofstream(image).close();
        fs::resize_file(image, 8ull << 30);  // sparse: room for both sides' sources and one target
    }
    if (orvo_test::runProcess({"mkfs.ext4", "-q", "-F", image.native()}).exitCode != 0 ||
        orvo_test::runProcess({"mount", "-o", "loop", image.native(), mountPoint.native()}).exitCode != 0) {
        medium.missing = "mkfs.ext4 or mount -o loop failed";
        return medium;
    }
    fs::remove(image);  // the mounted loop device holds it until the namespace goes
    medium.folder = mountPoint;
    return medium;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TMPDIR", "/dev/shm", 1);  // the backend's and the programs' own folders
    g_media.push_back({"tmpfs", fs::path("/dev/shm"), ""});
    g_media.push_back(ext4Medium());
    registerBenchmarks();
    const std::string plain = "rsync -a to an rsync --daemon on loopback, files written as the same user, nothing synced";
    const std::string synced =
        "rsync -a --fsync to an rsync --daemon on loopback, files written as the same user, every written file "
        "synced (one sync per file; ours syncs a resume record and its folder before a file's first byte, once per file "
        "up (the controller's) and once per ten small files down, never the data)";
    std::vector<orvo_bench::BenchmarkPair> pairs;
    for (const Medium& medium : g_media) {
        for (const Work& work : works()) {
            const std::string suffix = std::string(work.name) + "_" + medium.name;
            pairs.push_back({"BM_Orvo" + suffix, "BM_Rsync" + suffix, plain});
            pairs.push_back({"BM_Orvo" + suffix, "BM_RsyncFsync" + suffix, synced});
        }
    }
    const int result = orvo_bench::runBenchmarksWithPairs(argc, argv, pairs);
    g_roads.clear();
    return result;
}
