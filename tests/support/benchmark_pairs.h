#pragma once

// main() for a benchmark program that measures this system beside a peer
// tool doing the same work: runs every registered benchmark as usual, then
// prints one line per pair and argument, the ratio last, so the verdict
// needs no arithmetic:
//
//   pair IpcStream/524276  ours=0.201 ms  peer=0.244 ms  ratio=1.21  peer: socat -b 524288
//
// ratio = peer time / our time for the same work (above 1: we are faster).
// With several runs of a benchmark (rounds, or --benchmark_repetitions) the
// medians of their times are compared. Header-only, so that benchmarks in
// any folder use it by including it alone.

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Keeps every successful run's time per "function/args" while the console
// reporter prints as usual; a benchmark's time is the median of its runs.
class PairCollector : public benchmark::ConsoleReporter {
public:
    // The machine's description once, not once per round.
    bool ReportContext(const Context& context) override {
        if (contextReported_) return true;
        contextReported_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Times& times = times_[run.run_name.function_name + "|" + run.run_name.args];
            times.unit = run.time_unit;
            // Only --benchmark_report_aggregates_only leaves a median without its runs.
            if (median) {
                times.reportedMedian = run.GetAdjustedRealTime();
            } else {
                times.runs.push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void printPairs(const std::vector<BenchmarkPair>& pairs) const {
        std::printf("\n");
        for (const BenchmarkPair& pair : pairs) printPair(pair);
    }

private:
    struct Times {
        std::vector<double> runs;
        double reportedMedian = 0;
        benchmark::TimeUnit unit = benchmark::kNanosecond;

        double seconds() const {
            double value = reportedMedian;
            if (!runs.empty()) {
                std::vector<double> sorted = runs;
                std::sort(sorted.begin(), sorted.end());
                const std::size_t middle = sorted.size() / 2;
                value = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
            }
            return value * unitSeconds(unit);
        }
    };

    void printPair(const BenchmarkPair& pair) const {
        bool any = false;
        for (const auto& [key, ours] : times_) {
            const std::size_t bar = key.find('|');
            if (key.compare(0, bar, pair.ours) != 0) continue;
            const std::string args = key.substr(bar + 1);
            const auto peer = times_.find(pair.peer + "|" + args);
            const double oursSeconds = ours.seconds();
            if (peer == times_.end() || oursSeconds <= 0) continue;
            const double peerSeconds = peer->second.seconds();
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

    bool contextReported_ = false;
    std::map<std::string, Times> times_;
};

}  // namespace detail

// How many times every benchmark runs; each round runs them all once, in an
// order of its own.
struct Rounds {
    int count = 1;
};

// Five rounds in random order, so that load from other work on the machine
// falls on ours and the peer alike; the pairs compare the medians. The rounds
// are run here, not as the library's --benchmark_repetitions: its statistics
// over repetitions abort the whole program when one repetition failed
// (SkipWithError) after or before others that ran, where a failed round must
// only leave that benchmark with one time fewer.
inline constexpr Rounds kMedianOfInterleavedRuns{5};

// `defaultFlags` (e.g. "--benchmark_min_time=2") come before the command
// line's own flags, which therefore override them.
inline int runBenchmarksWithPairs(int argc, char** argv, const std::vector<BenchmarkPair>& pairs,
                                  const std::vector<std::string>& defaultFlags = {}, Rounds rounds = {}) {
    std::vector<std::string> flags = defaultFlags;
    if (rounds.count > 1) flags.insert(flags.begin(), "--benchmark_enable_random_interleaving=true");
    std::vector<char*> arguments = {argv[0]};
    for (std::string& flag : flags) arguments.push_back(flag.data());
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    detail::PairCollector collector;
    for (int round = 0; round < std::max(rounds.count, 1); ++round) benchmark::RunSpecifiedBenchmarks(&collector);
    collector.printPairs(pairs);
    benchmark::Shutdown();
    return 0;
}

inline int runBenchmarksWithPairs(int argc, char** argv, const std::vector<BenchmarkPair>& pairs, Rounds rounds) {
    return runBenchmarksWithPairs(argc, argv, pairs, {}, rounds);
}

}  // namespace orvo_bench
