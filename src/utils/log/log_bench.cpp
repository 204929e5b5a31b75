// The whole log path into the encrypted file beside spdlog's own rotating
// file sink writing the same lines. Both flush every line, as the program's
// lines above trace do; the spdlog variant without a per-line flush shows
// what buffering alone would give. The pair's ratio (with the same per-line
// flush) prints last.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <filesystem>
#include <string>

#include "tests/support/benchmark_pairs.h"
#include "utils/log/log.h"
#include "utils/log/log_init.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTag = "Bench.Log";

// Removed with everything in it when the program ends.
struct BenchRoot {
    fs::path path = fs::temp_directory_path() / ("orvo-log-bench-" + std::to_string(::getpid()));
    ~BenchRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path benchFolder(const char* name) {
    static BenchRoot root;
    const fs::path folder = root.path / name;
    fs::create_directories(folder);
    return folder;
}

void BM_EncryptedLogLine(benchmark::State& state) {
    utils::log::LogInitOptions options;
    options.logDirectory = benchFolder("encrypted");
    utils::initLog(options);
    int64_t i = 0;
    for (auto _ : state) {
        ORVO_LOG_INFO(kTag) << "session_frame result=success peer_uid=1000 codec=h264 frame=" << i++
                            << " bytes=48213";
    }
    state.SetItemsProcessed(state.iterations());
    utils::shutdownLog();
}
BENCHMARK(BM_EncryptedLogLine);

void spdlogRotating(benchmark::State& state, bool flushEveryLine) {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (benchFolder(flushEveryLine ? "spdlog-flush" : "spdlog-buffered") / "log.txt").string(), 10 << 20, 10);
    spdlog::logger logger("Bench.Log", sink);
    logger.set_pattern("[%H:%M:%S.%e %L %t] %v");
    int64_t i = 0;
    for (auto _ : state) {
        // The same message text the encrypted path composes.
        logger.info("{}", std::string("Bench.Log: session_frame result=success peer_uid=1000 codec=h264 frame=") +
                              std::to_string(i++) + " bytes=48213 (@ log_bench.cpp:31)");
        if (flushEveryLine) logger.flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogRotatingFlushEveryLine(benchmark::State& state) { spdlogRotating(state, true); }
BENCHMARK(BM_SpdlogRotatingFlushEveryLine);

void BM_SpdlogRotatingBuffered(benchmark::State& state) { spdlogRotating(state, false); }
BENCHMARK(BM_SpdlogRotatingBuffered);

void BM_DisabledLogLine(benchmark::State& state) {
    for (auto _ : state) ORVO_LOG(utils::kLogDebug, kTag) << "never built " << 42;
}
BENCHMARK(BM_DisabledLogLine);

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_EncryptedLogLine", "BM_SpdlogRotatingFlushEveryLine",
          "spdlog rotating_file_sink_mt (10 MiB x 10), flush after every line, same text"}});
}
