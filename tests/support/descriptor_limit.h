#pragma once

// Lowers the soft limit on this process's open descriptors while it lives:
// with the limit at or below the lowest free descriptor, no new one can be
// made (open, socket, dup fail with EMFILE). The limit it found is put back
// as it goes. Not for tests whose other threads need new descriptors
// meanwhile.

#include <sys/resource.h>

namespace orvo_test {

class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t limit) {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedDescriptorLimit() {
        if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace orvo_test
