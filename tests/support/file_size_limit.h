#pragma once

// Lowers the soft limit on the size of files this process writes while it
// lives: a write past it is refused (EFBIG, or a short count) instead of
// raising SIGXFSZ, which is ignored meanwhile. The limit and the signal's
// handling it found are put back as it goes.

#include <sys/resource.h>

#include <csignal>

namespace orvo_test {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (ok_) setrlimit(RLIMIT_FSIZE, &saved_);
        if (handler_ != SIG_ERR) std::signal(SIGXFSZ, handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_ERR;
    bool ok_ = false;
};

}  // namespace orvo_test
