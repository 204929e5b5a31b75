// Paste throughput of copied files through the whole file engine: a 1 GiB
// file copied with xclip on one X display is read with cp from the other
// display's clipboard mount, every range fetched from the offering engine
// (requests and answers handed over in the same process, the file read
// with pread on the thread pool). Beside it the same cp through bindfs
// and straight from disk.

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/clipboard/model/file_uri_list.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_core::clipboard::Clipboard;

constexpr uint64_t kLargeFileBytes = uint64_t(1) << 30;

// Hands what `from` sends to `to` on the client control thread.
void join(client_core::ClientCore* core, const std::shared_ptr<Clipboard>& from, const std::shared_ptr<Clipboard>& to) {
    std::weak_ptr<Clipboard> target = to;
    from->setRequestSender([core, target](const qz_pb::RpcRequest& rpc, bool) {
        core->postControlTask([target, rpc] {
            if (auto peer = target.lock()) peer->handleClipRequest(int32_t(rpc.request_header().request_id()), rpc.clip_request());
        });
        return true;
    });
    from->setResponseSender([core, target](const qz_pb::RpcResponse& rpc) {
        // One copy stands for the wire; the receiver owns what it parsed.
        auto owned = std::make_shared<qz_pb::RpcResponse>(rpc);
        core->postControlTask([target, owned] {
            if (auto peer = target.lock()) {
                peer->handleClipResponse(int32_t(owned->response_header().request_id()),
                                         std::move(*owned->mutable_clip_response()));
            }
        });
        return true;
    });
}

struct Fixture {
    orvo_test::TempDir root{"orvo-clip-paste-bench-"};
    fs::path source = root / "source";
    fs::path bindfsMount = root / "bindfs";
    fs::path pasted;  // the file inside the pasting side's clipboard mount
    orvo_test::XvfbDisplay offering;
    orvo_test::XvfbDisplay pasting;
    std::optional<orvo_test::ScopedEnvironment> runtime;
    client_core::testing::TestGuiThread gui;
    std::unique_ptr<client_core::ClientCore> core;
    std::shared_ptr<Clipboard> left = std::make_shared<Clipboard>();
    std::shared_ptr<Clipboard> right = std::make_shared<Clipboard>();
    std::unique_ptr<orvo_test::BackgroundProcess> owner;
    bool ready = false;

    Fixture() {
        fs::create_directories(source);
        fs::create_directories(bindfsMount);
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all);
        runtime.emplace("XDG_RUNTIME_DIR", (root / "runtime").string());
        orvo_test::runProcess({"dd", "if=/dev/urandom", "of=" + (source / "large.bin").string(), "bs=1M",
                               "count=" + std::to_string(kLargeFileBytes >> 20)},
                              {.timeout = std::chrono::minutes(5)});
        const auto bindfs = orvo_test::runProcess({"bindfs", source.string(), bindfsMount.string()});
        if (!offering.ok() || !pasting.ok() || bindfs.exitCode != 0) return;
        core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
        join(core.get(), left, right);
        join(core.get(), right, left);
        bool started = true;
        offering.exportDisplay();
        core->runControlTaskAndWait([&] { started &= left->start("device-1"); }, 10s);
        pasting.exportDisplay();
        core->runControlTaskAndWait([&] { started &= right->start("controlled"); }, 10s);
        const fs::path list = root / "list";
        orvo_test::runProcess({"sh", "-c", "printf 'file://%s\\n' \"$1\" > \"$2\"", "sh",
                               (source / "large.bin").string(), list.string()});
        orvo_test::ProcessOptions options;
        options.environment["DISPLAY"] = offering.name();
        owner = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-quiet", "-i",
                                     list.string()},
            options);
        options.environment["DISPLAY"] = pasting.name();
        options.timeout = 30s;
        std::string path;
        ready = started && orvo_test::waitFor([&] {
            const auto result =
                orvo_test::runProcess({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"}, options);
            const std::string line = result.out.substr(0, result.out.find_first_of("\r\n"));
            return result.exitCode == 0 && client_core::clipboard::parseLocalFileUri(line, path);
        }, 30s, 100ms);
        pasted = path;
    }
    ~Fixture() {
        orvo_test::runProcess({"fusermount3", "-u", bindfsMount.string()});
        owner.reset();
        if (core) {
            core->runControlTaskAndWait([&] {
                left->stopWatcher();
                right->stopWatcher();
            }, 10s);
            left.reset();
            right.reset();
            gui.run([&] {
                core.reset();
                return 0;
            });
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void copy(benchmark::State& state, const fs::path& from) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture not ready (root, /dev/fuse, Xvfb, xclip and bindfs needed)");
        return;
    }
    const fs::path target = f.root / "copy";
    for (auto _ : state) {
        const auto result = orvo_test::runProcess({"cp", from.string(), target.string()},
                                                  {.timeout = std::chrono::minutes(5)});
        if (result.exitCode != 0) state.SkipWithError(result.err.c_str());
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kLargeFileBytes));
}

void BM_PastedLargeFile(benchmark::State& s) { copy(s, fixture().pasted); }
void BM_BindfsLargeFile(benchmark::State& s) { copy(s, fixture().bindfsMount / "large.bin"); }
void BM_DiskLargeFile(benchmark::State& s) { copy(s, fixture().source / "large.bin"); }

BENCHMARK(BM_PastedLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BindfsLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DiskLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_PastedLargeFile", "BM_BindfsLargeFile", "bindfs <source> <mount>, defaults; cp of 1 GiB"},
         {"BM_PastedLargeFile", "BM_DiskLargeFile", "cp from the source folder on disk (page cache warm)"}});
}
