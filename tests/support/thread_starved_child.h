#pragma once

// Runs one piece of work in a forked child that can make no new thread: the
// child becomes the process's test user (ensureTestUser) and leaves that user
// no room for another process or thread (RLIMIT_NPROC 0), so creating a
// thread fails with EAGAIN as on a machine out of threads. The work runs on
// the child's only thread; what it returns is the child's exit status, 126
// when it throws, 128 + the signal's number when a signal ends it. Empty without root or a test user.
// Header-only.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "tests/support/test_user.h"

namespace orvo_test {

// As runWithoutNewThreads, but the work starts as the test user with threads
// still given and calls `starve` once it has made the ones it needs; `starve`
// is false when the limit could not be set.
inline std::optional<int> runStarvedOfThreadsLater(
    const std::function<int(const std::function<bool()>& starve)>& work) {
    const std::optional<uid_t> user = ensureTestUser();
    if (!user) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(125);
        const std::function<bool()> starve = [] {
            const rlimit none{0, 0};
            return ::setrlimit(RLIMIT_NPROC, &none) == 0;
        };
        int code = 126;  // the work threw
        try {
            code = work(starve);
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::optional<int> runWithoutNewThreads(const std::function<int()>& work) {
    return runStarvedOfThreadsLater([&](const std::function<bool()>& starve) { return starve() ? work() : 125; });
}

}  // namespace orvo_test
