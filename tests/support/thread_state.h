#pragma once

// Whether a thread of this process sleeps in the kernel, and a signal that
// interrupts one there: for tests of calls that must go on after EINTR.

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/wait_for.h"

namespace orvo_test {

// Thread `tid` of this process is in state S (sleeping) in its /proc stat line.
inline bool threadIsSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.compare(end, 3, ") S") == 0;
}

// While it lives, SIGUSR1 only counts its arrivals (no SA_RESTART, so a
// blocking call it lands in returns EINTR); the earlier action comes back
// as it goes. One at a time per process.
class SleepInterrupter {
public:
    SleepInterrupter() {
        struct sigaction action {};
        action.sa_handler = [](int) { arrivals().fetch_add(1); };
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGUSR1, &action, &previous_) == 0;
    }
    ~SleepInterrupter() {
        if (installed_) sigaction(SIGUSR1, &previous_, nullptr);
    }
    SleepInterrupter(const SleepInterrupter&) = delete;
    SleepInterrupter& operator=(const SleepInterrupter&) = delete;

    bool installed() const { return installed_; }

    // Waits until the thread whose id `tid` publishes (0 until then) sleeps,
    // then signals it and waits until the signal was taken.
    bool interrupt(const std::atomic<pid_t>& tid) {
        using namespace std::chrono_literals;
        if (!waitFor([&] { return tid != 0 && threadIsSleeping(tid); }, 10s)) return false;
        arrivals() = 0;
        if (syscall(SYS_tgkill, getpid(), tid.load(), SIGUSR1) != 0) return false;
        return waitFor([] { return arrivals() > 0; }, 10s);
    }

private:
    static std::atomic<int>& arrivals() {
        static std::atomic<int> count{0};
        return count;
    }

    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace orvo_test
