#include "shared/business/file_transfer/replaced_file_release.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "utils/thread_runtime/thread_runner.h"

namespace shared::file_transfer {
namespace {

// Far above what one transfer's saves leave waiting (a close takes about as
// long as a save's sync), far below the descriptor limit.
constexpr int kMaxWaiting = 64;

class ReplacedFileCloser {
public:
    ReplacedFileCloser() : runner_(utils::thread_runtime::createThreadRunner("ft_record_release")) {
        started_ = runner_->start();
    }

    void release(int fd) {
        // A forked child has no worker (and must not take its lock).
        if (!started_ || getpid() != owner_) {
            ::close(fd);
            return;
        }
        if (waiting_.fetch_add(1) < kMaxWaiting && runner_->postTask([this, fd] {
                ::close(fd);
                --waiting_;
            })) {
            return;
        }
        --waiting_;
        ::close(fd);
    }

private:
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runner_;
    const pid_t owner_ = getpid();
    bool started_ = false;
    std::atomic<int> waiting_{0};
};

}  // namespace

void releaseReplacedFile(int fd) {
    if (fd < 0) return;
    static auto* closer = new ReplacedFileCloser();  // never destroyed: used until exit
    closer->release(fd);
}

}  // namespace shared::file_transfer
