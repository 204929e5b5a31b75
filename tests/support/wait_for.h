#pragma once
// Waiting on a condition with a deadline, so tests never wait on a bare sleep.

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace orvo_test {

// Polls `predicate` until it holds or `limit` has passed; true when it held.
template <typename Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5),
             std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Waits for the child `pid` to end: its exit status (128 + the signal when
// killed), or -1 when `limit` passed first.
inline int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace orvo_test
