// Copy throughput out of the clipboard file system beside the same copy
// through bindfs (a FUSE pass-through) and straight from disk: a 1 GiB file
// and a tree of 10,000 small files, copied with cp. The clipboard mount's
// reads are answered from local files (pread on descriptors opened up
// front), so the figures measure the file system, not the network.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "client_core/clipboard/model/clipboard_file_stream.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using client_core::clipboard::CliprdrStream;

// The shift gives 2^30 = 1,073,741,824 bytes. The same constant sizes the file that dd writes and
// the throughput figure, so the two stay in step.
constexpr uint64_t kLargeFileBytes = uint64_t(1) << 30;
constexpr int kSmallFiles = 10000;
constexpr size_t kSmallFileBytes = 4096;

// The read function handed to the stream captures this object's address, so a Fixture must stay
// where it was built. The root directory is declared first and therefore deleted last, after the
// destructor's body has taken both mounts down.
struct Fixture {
    orvo_test::TempDir root{"orvo-clip-bench-"};
    fs::path source = root / "source";
    fs::path bindfsMount = root / "bindfs";
    fs::path clipboardSource;  // the task directory inside the clipboard mount
    std::unique_ptr<CliprdrStream> stream;
    // Runs parallel to the descriptor list: slot 0 is large.bin, slot 1 the tree folder (-1,
    // nothing to open), and file f0 sits in slot 2. The index the file system passes to the read
    // function picks the slot directly.
    std::vector<int> descriptors;
    bool ready = false;

    Fixture() {
        // 10,001 source files stay open at once, far more than the usual soft limit of 1024.
        rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        fs::create_directories(source / "tree");
        fs::create_directories(bindfsMount);
        // dd counts in blocks of 1 MiB, so 2^30 >> 20 asks for 1024 of them.
        orvo_test::runProcess({"dd", "if=/dev/urandom", "of=" + (source / "large.bin").string(), "bs=1M",
                               "count=" + std::to_string(kLargeFileBytes >> 20)},
                              {.timeout = std::chrono::minutes(5)});
        const std::string block(kSmallFileBytes, 's');
        for (int i = 0; i < kSmallFiles; ++i) std::ofstream(source / "tree" / ("f" + std::to_string(i))) << block;
        std::vector<qz_pb::ClipboardFileDescriptor> list;
        // Appends to the list and to the descriptors in one step, which keeps their indexes equal.
        // A folder has to be added before its children, since addTask refuses a child that comes
        // first.
        auto add = [&](const std::string& name, const fs::path& path, bool directory) {
            qz_pb::ClipboardFileDescriptor entry;
            entry.set_file_name(name);
            entry.set_file_attributes(directory ? 0x10 : 0x20);
            entry.set_file_size(directory ? 0 : fs::file_size(path));
            list.push_back(entry);
            descriptors.push_back(directory ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        };
        add("large.bin", source / "large.bin", false);
        add("tree", source / "tree", true);
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            add("tree/" + name, source / "tree" / name, false);
        }
        stream = std::make_unique<CliprdrStream>(std::function<void()>());
        const bool mounted = stream->addTask(
            1, list, [this](uint32_t index, uint64_t offset, uint32_t length, CliprdrStream::ReadCompletion done) {
                // pread takes its offset as an argument and leaves the file position alone, so
                // reads of one file need no order among themselves. A short result is cut to the
                // bytes really read; the zeros left in the buffer would otherwise pass as file
                // content.
                std::string data(length, '\0');
                const ssize_t got = ::pread(descriptors[index], data.data(), length, off_t(offset));
                if (got < 0) return done(false, {});
                data.resize(size_t(got));
                done(true, std::move(data));
            });
        // A task's directory is named by its id, and addTask was given id 1 above.
        clipboardSource = fs::path(stream->mountPath()) / "1";
        const auto bindfs = orvo_test::runProcess({"bindfs", source.string(), bindfsMount.string()});
        ready = mounted && bindfs.exitCode == 0;
    }
    // The stream goes before the descriptors are closed, because its read function uses them for
    // as long as the mount serves reads.
    ~Fixture() {
        orvo_test::runProcess({"fusermount3", "-u", bindfsMount.string()});
        stream.reset();
        for (const int fd : descriptors) {
            if (fd >= 0) ::close(fd);
        }
    }
};

// Built on the first call and shared by the six benchmarks, so the costly setup runs once, outside
// the timed loops.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void copy(benchmark::State& state, const fs::path& from, const std::string& item, uint64_t bytes) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture not ready (root, /dev/fuse and bindfs needed)");
        return;
    }
    // The target must not exist when cp starts: cp -r into an existing folder would create
    // copy/tree inside it instead of making copy the tree itself. Hence the removal after each
    // round, with the clock stopped.
    const fs::path target = f.root / "copy";
    for (auto _ : state) {
        const auto result = orvo_test::runProcess({"cp", "-r", (from / item).string(), target.string()},
                                                  {.timeout = std::chrono::minutes(5)});
        if (result.exitCode != 0) state.SkipWithError(result.err.c_str());
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    // For the tree this counts 10,000 * 4096 = 40,960,000 bytes of file content per round.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_ClipboardMountLargeFile(benchmark::State& s) { copy(s, fixture().clipboardSource, "large.bin", kLargeFileBytes); }
void BM_BindfsLargeFile(benchmark::State& s) { copy(s, fixture().bindfsMount, "large.bin", kLargeFileBytes); }
void BM_DiskLargeFile(benchmark::State& s) { copy(s, fixture().source, "large.bin", kLargeFileBytes); }
void BM_ClipboardMountTree(benchmark::State& s) {
    copy(s, fixture().clipboardSource, "tree", uint64_t(kSmallFiles) * kSmallFileBytes);
}
void BM_BindfsTree(benchmark::State& s) { copy(s, fixture().bindfsMount, "tree", uint64_t(kSmallFiles) * kSmallFileBytes); }
void BM_DiskTree(benchmark::State& s) { copy(s, fixture().source, "tree", uint64_t(kSmallFiles) * kSmallFileBytes); }

// The work happens in a cp child process, which this process's own CPU time would not show, so
// wall-clock time is used.
BENCHMARK(BM_ClipboardMountLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BindfsLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiskLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ClipboardMountTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BindfsTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiskTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The two names in a pair must be spelled like the benchmark functions above; the third text
    // describes what the clipboard mount is measured against.
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_ClipboardMountLargeFile", "BM_BindfsLargeFile", "bindfs <source> <mount>, defaults; cp of 1 GiB"},
         {"BM_ClipboardMountLargeFile", "BM_DiskLargeFile", "cp from the source folder on disk (page cache warm)"},
         {"BM_ClipboardMountTree", "BM_BindfsTree", "bindfs defaults; cp -r of 10,000 files of 4 KiB"},
         {"BM_ClipboardMountTree", "BM_DiskTree", "cp -r from disk"}});
}
