#include "utils/system/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace utils {
namespace {

// Puts back whatever descriptor 0 was when the test began.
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
    const bool wasOpen;
    const int saved;
};

// Descriptor 0 is as much the holder's as any other: it is closed on reset,
// and the caller's errno survives the close.
TEST(UniqueFd, ResetClosesDescriptorZeroAndKeepsErrno) {
    const KeptInput input;
    ASSERT_TRUE(!input.wasOpen || input.saved >= 0);
    ::close(0);
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(fd, 0);
    {
        detail::UniqueFd held(fd);
        ASSERT_TRUE(held.valid());
        errno = EINTR;
        held.reset();
        EXPECT_EQ(errno, EINTR);
        EXPECT_FALSE(held.valid());
    }
    errno = 0;
    EXPECT_EQ(::fcntl(0, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace utils
