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

inline std::optional<int> runWithoutNewThreads(const std::function<int()>& work) {
    const std::optional<uid_t> user = ensureTestUser();
    if (!user) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        const rlimit none{0, 0};
        if (::setgid(*user) != 0 || ::setuid(*user) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(125);
        int code = 126;  // the work threw
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace orvo_test
