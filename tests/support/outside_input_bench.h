#pragma once

// main() for a benchmark that feeds readers of outside input (a peer's
// message, a backend reply, a picture, a clipboard format, an X property)
// their worst small input, and beside it an ordinary input of about the same
// size, the peer of the pair. Each input is read in a child process of its
// own, so that one reader's peak memory is not another's:
//
//   reader ft.receive_list  worst: 29312 B  peak=+3.1 MB  12.4 ms  (4000000 names of one letter)
//   ...
//   pair ft.receive_list  ours=12.4 ms  peer=10.2 ms  ratio=0.82  peer: 2000 names of 14 letters
//
// peak is the child's resident high-water mark over its mark before the
// read (the input is built before that); the time is the read's wall time.
// ratio = ordinary time / worst time: near 1 or above, the worst input costs
// no more than an ordinary one of its size. A reader that crashes or exceeds
// its memory (ORVO_BENCH_AS_MB, 2048 by default, set as RLIMIT_AS) fails the
// program. Header-only.

#include "tests/support/peak_in_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace orvo_bench {

struct OutsideInput {
    std::string description;          // "4000000 names of one letter"
    std::function<std::string()> make;  // builds the bytes, before the mark
};

struct OutsideInputCase {
    std::string reader;   // "ft.receive_list"
    OutsideInput worst;
    OutsideInput ordinary;
    // Reads one input as the product does, on the calling thread.
    std::function<void(const std::string&)> read;
};

namespace detail {

using orvo_test::peak_detail::statusKb;

struct Measured {
    bool ok = false;
    std::size_t bytes = 0;
    double peakMb = 0;
    double ms = 0;
};

// In the child: build the input, reset the high-water mark, read, report
// through the pipe.
inline void measureInChild(const OutsideInputCase& c, const OutsideInput& input, int out) {
    const long limitMb = std::getenv("ORVO_BENCH_AS_MB") ? std::atol(std::getenv("ORVO_BENCH_AS_MB")) : 2048;
    const rlimit limit{static_cast<rlim_t>(limitMb) << 20, static_cast<rlim_t>(limitMb) << 20};
    setrlimit(RLIMIT_AS, &limit);
    const std::string bytes = input.make();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    c.read(bytes);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKb("VmHWM");
    Measured m{true, bytes.size(), (peak - before) / 1024.0, ms};
    if (write(out, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(3);
    _exit(0);
}

inline Measured measure(const OutsideInputCase& c, const OutsideInput& input) {
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        measureInChild(c, input, fds[1]);
    }
    close(fds[1]);
    Measured m;
    const bool got = read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return m;
}

}  // namespace detail

// Runs every case, worst input then ordinary one, and prints a reader line
// each, then the pairs. Returns main's exit code.
inline int runOutsideInputCases(const std::vector<OutsideInputCase>& cases) {
    struct Row {
        const OutsideInputCase* c;
        detail::Measured worst, ordinary;
    };
    std::vector<Row> rows;
    int status = 0;
    for (const OutsideInputCase& c : cases) {
        Row row{&c, detail::measure(c, c.worst), detail::measure(c, c.ordinary)};
        const std::tuple<const detail::Measured&, const OutsideInput&, const char*> both[] = {
            {row.worst, c.worst, "worst"}, {row.ordinary, c.ordinary, "ordinary"}};
        for (const auto& [m, input, label] : both) {
            if (!m.ok) {
                std::printf("reader %s  %s: FAILED (crashed or out of memory)  (%s)\n", c.reader.c_str(), label,
                            input.description.c_str());
                status = 1;
                continue;
            }
            std::printf("reader %s  %s: %zu B  peak=+%.1f MB  %.1f ms  (%s)\n", c.reader.c_str(), label, m.bytes,
                        m.peakMb, m.ms, input.description.c_str());
        }
        rows.push_back(row);
    }
    std::printf("\n");
    for (const Row& row : rows) {
        if (!row.worst.ok || !row.ordinary.ok) continue;
        const double ratio = row.ordinary.ms / (row.worst.ms > 0.001 ? row.worst.ms : 0.001);
        std::printf("pair %s  ours=%.2f ms  peer=%.2f ms  ratio=%.2f  peer: %s\n", row.c->reader.c_str(),
                    row.worst.ms, row.ordinary.ms, ratio, row.c->ordinary.description.c_str());
    }
    return status;
}

}  // namespace orvo_bench
