// Throughput of the file digest and of zlib/gzip beside peers doing the same
// work on the same data; the pairs' ratios print last.
//   Sha256OfFile      openssl dgst -sha256 (the same OpenSSL code path;
//                     Debian's sha256sum has no hardware path)
//   ZlibCompress      gzip -c -6 to /dev/null (level 6 both; ours in memory)
//   GzipDecompress    Python's zlib.decompress in memory, timed inside the
//                     interpreter (both in memory, no start-up), and
//                     gzip -dc to /dev/null
//
//   build/.../orvo_utils_data_bench --benchmark_min_time=1

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/benchmark_pairs.h"
#include "utils/string/compression_zlib.h"
#include "utils/string/digest.h"

namespace {

namespace fs = std::filesystem;

// The writer in digestFile adds whole 1 MiB blocks, so this has to stay a multiple of 1 MiB;
// otherwise the file would be longer than the byte count the two digest benchmarks report.
constexpr std::size_t kDigestFileBytes = std::size_t{1} << 30;
// This is also the output limit passed to gzipDecompress. Its default limit of 128 MiB would
// refuse this text, and the benchmark would then time a failure.
constexpr std::size_t kCompressionBytes = std::size_t{256} << 20;

// Declared early because benchDirectory registers it as an exit handler, while its own body calls
// benchDirectory.
void removeBenchDirectory();

fs::path benchDirectory() {
    // Created on the first call and reused afterwards. The process id in the name keeps concurrent
    // runs out of each other's files.
    static const fs::path dir = [] {
        fs::path path = fs::temp_directory_path() / ("orvo-data-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    // Registered after the path exists, so the handler runs before the
    // path's own destructor.
    static const bool cleanupRegistered = (std::atexit(removeBenchDirectory), true);
    (void)cleanupRegistered;
    return dir;
}

void removeBenchDirectory() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument. A filesystem
    // exception leaving an exit handler would terminate the process.
    fs::remove_all(benchDirectory(), ignored);
}

// Log-like text: compresses about as well as the logs and listings the
// product handles.
std::string logLikeText(std::size_t size) {
    // The fixed seed gives the same text on every run, so figures from different runs describe the
    // same work.
    std::mt19937_64 random(42);
    static const char* words[] = {"session", "result=ok", "peer=", "bytes=", "video", "frame", "retry",
                                  "connected", "latency_ms=", "\n", "codec=h264", "error"};
    std::string text;
    // The loop can overshoot: the longest round is an 11-byte word, five digits and a space, 17
    // bytes in all. The 64 spare bytes cover that, so the string never reallocates while it grows.
    text.reserve(size + 64);
    while (text.size() < size) {
        // 12 is the number of entries in `words` and has to change with it.
        text += words[random() % 12];
        text += std::to_string(random() % 100000);
        text += ' ';
    }
    // Cuts off the overshoot, so the length is exactly what the throughput figures assume.
    text.resize(size);
    return text;
}

const fs::path& digestFile() {
    static const fs::path path = [] {
        const fs::path file = benchDirectory() / "digest.bin";
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(7);
        std::string block(1 << 20, '\0');
        // 1 GiB in blocks of 1 MiB makes 1024 rounds, each with fresh random content.
        for (std::size_t written = 0; written < kDigestFileBytes; written += block.size()) {
            // The block length is a multiple of 8, so the last 8-byte copy ends exactly at the end
            // of the block.
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t value = random();
                std::memcpy(&block[i], &value, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // `out` is closed when the lambda ends, so the data has left the stream's buffer before a
        // caller gets the path.
        return file;
    }();
    return path;
}

const std::string& compressionInput() {
    // Held once for the whole process: the in-memory benchmark and the file given to gzip share
    // these bytes, which keeps the pair comparable.
    static const std::string text = logLikeText(kCompressionBytes);
    return text;
}

const fs::path& compressionInputFile() {
    static const fs::path path = [] {
        const fs::path file = benchDirectory() / "input.txt";
        // The temporary stream is destroyed, and so closed, at the end of this statement; a
        // command started later reads the complete file.
        std::ofstream(file, std::ios::binary) << compressionInput();
        return file;
    }();
    return path;
}

const fs::path& gzipFile() {
    static const fs::path path = [] {
        const fs::path file = benchDirectory() / "input.txt.gz";
        // -n leaves the file name and time out of the gzip header. The single quotes keep a
        // temporary path with spaces in one piece for the shell.
        const std::string command = "gzip -c -6 -n '" + compressionInputFile().string() + "' > '" + file.string() + "'";
        // A missing or partial archive would make each decompression benchmark measure something
        // else, so the run ends here.
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        return file;
    }();
    return path;
}

// Times a shell command as a whole, including the start of the shell and the program. Callers
// build the command first, so the input files it names are created outside the timed loop.
void runCommand(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("command failed");
            return;
        }
    }
}

void BM_Sha256OfFile(benchmark::State& state) {
    // Fetched before the loop, because the first call writes the whole file.
    const fs::path& file = digestFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(utils::sha256HexOfFile(file));
    }
    // Throughput counts the bytes hashed over all iterations, the same way as for the command it
    // is paired with.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestFileBytes));
}

void BM_OpensslSha256Command(benchmark::State& state) {
    runCommand(state, "openssl dgst -sha256 '" + digestFile().string() + "' > /dev/null");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestFileBytes));
}

void BM_ZlibCompress(benchmark::State& state) {
    const std::string& input = compressionInput();
    for (auto _ : state) {
        benchmark::DoNotOptimize(utils::string::zlibCompress(input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCompressionBytes));
}

void BM_GzipCompressCommand(benchmark::State& state) {
    runCommand(state, "gzip -c -6 -n '" + compressionInputFile().string() + "' > /dev/null");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCompressionBytes));
}

void BM_GzipDecompress(benchmark::State& state) {
    std::ifstream in(gzipFile(), std::ios::binary);
    // The archive is loaded before timing starts, so only inflation is measured. The extra
    // parentheses keep this from being parsed as a function declaration.
    const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        // The limit equals the real output size, which still passes. The archive's trailer holds
        // 268435456, so the output buffer starts at its full size and need not grow from a small
        // one.
        benchmark::DoNotOptimize(utils::string::gzipDecompress(packed, kCompressionBytes));
    }
    // Counts decompressed bytes, not archive bytes, so the rate compares directly with the
    // compression benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCompressionBytes));
}

void BM_GzipDecompressCommand(benchmark::State& state) {
    runCommand(state, "gzip -dc '" + gzipFile().string() + "' > /dev/null");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCompressionBytes));
}

// The same work as BM_GzipDecompress, timed around the call alone.
void BM_PythonZlibDecompress(benchmark::State& state) {
    // The window bits 31 are 15 + 16, which makes zlib expect a gzip header, as gzipDecompress
    // does. The script sits in double quotes for the shell and so uses only single quotes itself;
    // the archive path follows as its argument.
    const std::string command = "/usr/bin/python3 -c \"import sys, time, zlib\n"
                                "data = open(sys.argv[1], 'rb').read()\n"
                                "start = time.perf_counter()\n"
                                "zlib.decompress(data, 31)\n"
                                "print(time.perf_counter() - start)\" '" +
                                gzipFile().string() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = -1;
        // The order matters: the number is read before pclose waits for the child, and a non-zero
        // exit status rejects a time that was already printed.
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0 || seconds < 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        // This value counts only because the benchmark is registered with UseManualTime.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCompressionBytes));
}

// Wall-clock time is used because the commands work in child processes, whose CPU time is not part
// of this process's own.
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslSha256Command)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipCompressCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipDecompressCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonZlibDecompress)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The pairs name the benchmarks as plain text, so renaming a function above needs the same
    // change here; the compiler does not notice a mismatch.
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_Sha256OfFile", "BM_OpensslSha256Command", "openssl dgst -sha256 FILE > /dev/null, 1 GiB in page cache"},
         {"BM_ZlibCompress", "BM_GzipCompressCommand", "gzip -c -6 -n FILE > /dev/null, 256 MiB log-like text"},
         {"BM_GzipDecompress", "BM_PythonZlibDecompress", "python3 zlib.decompress(data, 31) in memory, timed inside"},
         {"BM_GzipDecompress", "BM_GzipDecompressCommand", "gzip -dc FILE > /dev/null"}});
}
