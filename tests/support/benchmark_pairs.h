#pragma once

// main() for a benchmark program that measures this system beside a peer
// tool doing the same work: runs every registered benchmark as usual, then
// prints one line per pair and argument, the ratio last, so the verdict
// needs no arithmetic:
//
//   pair IpcStream/524276  ours=0.201 ms  peer=0.244 ms  ratio=1.21  peer: socat -b 524288
//
// ratio = peer time / our time for the same work (above 1: we are faster).
// With --benchmark_repetitions the medians are compared. Header-only, so
// that benchmarks in any folder use it by including it alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvo_bench {

struct BenchmarkPair {
    std::string ours;        // benchmark function name, e.g. "BM_IpcStream"
    std::string peer;        // the peer's benchmark doing the same work
    std::string peerConfig;  // how the peer runs, printed with the ratio
};

namespace detail {

// Keeps every run's time per "function/args" (medians win over single runs)
// while the console reporter prints as usual.
class PairCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string key = run.run_name.function_name + "|" + run.run_name.args;
            auto& entry = times_[key];
            if (median || !entry.fromMedian) entry = {run.GetAdjustedRealTime(), median, run.time_unit};
        }
    }

    void printPairs(const std::vector<BenchmarkPair>& pairs) const {
        std::printf("\n");
        for (const BenchmarkPair& pair : pairs) printPair(pair);
    }

private:
    struct Time {
        double value = 0;
        bool fromMedian = false;
        benchmark::TimeUnit unit = benchmark::kNanosecond;
    };

    void printPair(const BenchmarkPair& pair) const {
        bool any = false;
        for (const auto& [key, ours] : times_) {
            const std::size_t bar = key.find('|');
            if (key.compare(0, bar, pair.ours) != 0) continue;
            const std::string args = key.substr(bar + 1);
            const auto peer = times_.find(pair.peer + "|" + args);
            if (peer == times_.end() || ours.value <= 0) continue;
            const double oursSeconds = ours.value * unitSeconds(ours.unit);
            const double peerSeconds = peer->second.value * unitSeconds(peer->second.unit);
            std::printf("pair %s%s%s  ours=%.4g ms  peer=%.4g ms  ratio=%.3g  peer: %s\n", label(pair).c_str(),
                        args.empty() ? "" : "/", args.c_str(), oursSeconds * 1e3, peerSeconds * 1e3,
                        peerSeconds / oursSeconds, pair.peerConfig.c_str());
            any = true;
        }
        if (!any) std::printf("pair %s  not measured in this run\n", label(pair).c_str());
    }

    static std::string label(const BenchmarkPair& pair) {
        return pair.ours.rfind("BM_", 0) == 0 ? pair.ours.substr(3) : pair.ours;
    }

    static double unitSeconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1;
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kMicrosecond: return 1e-6;
            default: return 1e-9;
        }
    }

    std::map<std::string, Time> times_;
};

}  // namespace detail

// Five repetitions in random order, so that load from other work on the
// machine falls on ours and the peer alike; the pairs compare their medians.
inline const std::vector<std::string> kMedianOfInterleavedRuns = {
    "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
    "--benchmark_report_aggregates_only=true"};

// `defaultFlags` (e.g. "--benchmark_repetitions=5") come before the
// command line's own flags, which therefore override them.
inline int runBenchmarksWithPairs(int argc, char** argv, const std::vector<BenchmarkPair>& pairs,
                                  const std::vector<std::string>& defaultFlags = {}) {
    std::vector<std::string> flags = defaultFlags;
    std::vector<char*> arguments = {argv[0]};
    for (std::string& flag : flags) arguments.push_back(flag.data());
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    detail::PairCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.printPairs(pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvo_bench
