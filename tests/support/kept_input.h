#pragma once

// For tests that put something of their own on descriptor 0 (as a program
// started with standard input closed gets from its first open): puts back
// whatever descriptor 0 was, open or closed, when it goes away.

#include <fcntl.h>
#include <unistd.h>

namespace orvo_test {

struct KeptInput {
    KeptInput() : wasOpen(::fcntl(0, F_GETFD) >= 0), saved(wasOpen ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : -1) {}
    ~KeptInput() {
        if (saved >= 0) {
            ::dup2(saved, 0);
            ::close(saved);
        } else if (!wasOpen) {
            ::close(0);
        }
    }
    KeptInput(const KeptInput&) = delete;
    KeptInput& operator=(const KeptInput&) = delete;

    // False when descriptor 0 was open and could not be kept.
    bool ok() const { return !wasOpen || saved >= 0; }

    const bool wasOpen;
    const int saved;
};

}  // namespace orvo_test
