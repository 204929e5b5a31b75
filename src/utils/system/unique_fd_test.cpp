#include "utils/system/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/kept_input.h"

namespace utils {
namespace {

// Descriptor 0 is as much the holder's as any other: it is closed on reset.
TEST(UniqueFd, ResetClosesDescriptorZero) {
    const orvo_test::KeptInput input;
    ASSERT_TRUE(input.ok());
    ::close(0);
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(fd, 0);
    {
        detail::UniqueFd held(fd);
        ASSERT_TRUE(held.valid());
        held.reset();
        EXPECT_FALSE(held.valid());
    }
    errno = 0;
    EXPECT_EQ(::fcntl(0, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// A close that fails (the descriptor was closed behind the holder's back)
// leaves the caller's errno as it was.
TEST(UniqueFd, AFailedCloseKeepsTheCallersErrno) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    detail::UniqueFd held(fd);
    ASSERT_EQ(::close(fd), 0);
    errno = EINTR;
    held.reset();
    EXPECT_EQ(errno, EINTR);
}

}  // namespace
}  // namespace utils
