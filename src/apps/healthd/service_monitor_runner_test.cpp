#include "apps/healthd/service_monitor_runner_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "utils/thread_runtime/thread_runner.h"

namespace healthd {
namespace {

// Lowers the descriptor limit and fills every slot below it but `spare`,
// so the next descriptors made fail with EMFILE; all is undone at the end.
class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int highest = ::dup(0);
        ::close(highest);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 64);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (int i = 0; i < spare && !held_.empty(); ++i) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsUsedUp() {
        for (int fd : held_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

// The signal descriptor and the wake descriptor: whichever cannot be made,
// monitor says so instead of going on without it.
TEST(ServiceMonitorRunner, ADescriptorThatCannotBeMadeIsReported) {
    auto loop = utils::thread_runtime::createThreadRunner("healthd-monitor-test");
    for (int spare : {0, 1}) {
        SCOPED_TRACE(spare == 0 ? "no signal descriptor" : "no wake descriptor");
        ServiceMonitorRunner runner;
        DescriptorsUsedUp used(spare);
        try {
            runner.monitor(*loop);
            ADD_FAILURE() << "monitor went on";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EMFILE);
        }
    }
}

}  // namespace
}  // namespace healthd
