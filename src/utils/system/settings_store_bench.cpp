// Reading a large preference file: the settings store beside the toolkit's
// own INI reader, on the same file; the pair's ratio prints last.
//   SettingsStoreRead   a fresh SettingsStore loads the file and reads one key
//   QSettingsRead       a fresh QSettings (IniFormat) reads the same key; it
//                       parses only the section asked for, so it stays ahead
// The file holds 50,000 keys in 500 sections, so work that grows with the
// square of the keys or sections shows at once.
//
//   build/.../orvo_settings_bench --benchmark_min_time=1

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <benchmark/benchmark.h>

#include "tests/support/benchmark_pairs.h"
#include "utils/system/settings_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSections = 500;
constexpr int kKeysPerSection = 100;

fs::path settingsFile() {
    static const fs::path path = [] {
        const fs::path file = fs::temp_directory_path() / ("orvo-settings-bench-" + std::to_string(::getpid()) + ".ini");
        std::ofstream out(file, std::ios::binary);
        for (int s = 0; s < kSections; ++s) {
            out << "[group" << s << "]\r\n";
            for (int k = 0; k < kKeysPerSection; ++k) out << "key" << k << "=value " << s << "." << k << "\r\n";
            out << "\r\n";
        }
        return file;
    }();
    return path;
}

// The toolkit keeps parsed files in a process-wide cache while their time
// stamp stays; a new time before every round makes both sides read the file.
void touch(const fs::path& file, benchmark::State& state) {
    state.PauseTiming();
    static auto stamp = fs::file_time_type::clock::now();
    stamp += std::chrono::seconds(1);
    fs::last_write_time(file, stamp);
    state.ResumeTiming();
}

void BM_SettingsStoreRead(benchmark::State& state) {
    const fs::path file = settingsFile();
    for (auto _ : state) {
        touch(file, state);
        const utils::SettingsStore store(file);
        benchmark::DoNotOptimize(store.getString("group499", "key99"));
    }
}

void BM_QSettingsRead(benchmark::State& state) {
    const QString file = QString::fromStdString(settingsFile().string());
    for (auto _ : state) {
        touch(settingsFile(), state);
        const QSettings settings(file, QSettings::IniFormat);
        benchmark::DoNotOptimize(settings.value("group499/key99"));
    }
}

BENCHMARK(BM_SettingsStoreRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QSettingsRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int result = orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_SettingsStoreRead", "BM_QSettingsRead", "QSettings(file, IniFormat).value(), 50,000 keys"}});
    std::error_code ignored;
    fs::remove(settingsFile(), ignored);
    return result;
}
