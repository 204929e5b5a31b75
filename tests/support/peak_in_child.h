#pragma once

// Runs one piece of work in a forked child and tells whether the child
// survived it and how far its resident memory grew meanwhile, so that a test
// can hold a reader of outside input to a memory bound without the reader's
// failure taking the test program with it. The child's address space is
// capped at its size at the fork plus `capMb` (not under the sanitizers,
// whose shadow memory needs address space of its own): a reader that would
// allocate gigabytes fails there at once instead of paging the machine.
// The work runs on the child's only thread: load what it needs (Qt's image
// plugins, say) in the parent first. Header-only.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/sanitizer_shadow.h"

namespace orvo_test {

struct ChildPeak {
    bool survived = false;  // the work returned (no signal, no allocation past the cap)
    int result = -1;        // what the work returned
    double peakMb = 0;      // resident high-water mark over the mark before the work
};

namespace peak_detail {

inline long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

}  // namespace peak_detail

inline ChildPeak peakInChild(long capMb, const std::function<int()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
#ifndef ORVO_SANITIZER_SHADOW
        const rlim_t cap = rlim_t(peak_detail::statusKb("VmSize") + capMb * 1024) * 1024;
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
#endif
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = peak_detail::statusKb("VmRSS");
        ChildPeak measured;
        // An exception must not return into the test program's copy.
        try {
            measured.result = work();
        } catch (...) {
            _exit(4);
        }
        measured.peakMb = (peak_detail::statusKb("VmHWM") - before) / 1024.0;
        const bool sent = write(fds[1], &measured, sizeof measured) == ssize_t(sizeof measured);
        _exit(sent ? 0 : 3);
    }
    close(fds[1]);
    ChildPeak result;
    const bool got = child > 0 && read(fds[0], &result, sizeof result) == ssize_t(sizeof result);
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    result.survived = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace orvo_test
