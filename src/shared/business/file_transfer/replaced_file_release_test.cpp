#include "shared/business/file_transfer/replaced_file_release.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/wait_for.h"

namespace shared::file_transfer {
namespace {

using namespace std::chrono_literals;

// True once the pipe's only write end is closed: its reader sees the end.
bool writeEndClosed(int readEnd) {
    char byte;
    return ::read(readEnd, &byte, 1) == 0;
}

TEST(ReplacedFileReleaseTest, EveryDescriptorGivenIsClosed) {
    releaseReplacedFile(-1);
    int ends[64][2];
    for (auto& pair : ends) ASSERT_EQ(::pipe2(pair, O_CLOEXEC | O_NONBLOCK), 0);
    for (auto& pair : ends) releaseReplacedFile(pair[1]);
    for (auto& pair : ends) {
        EXPECT_TRUE(orvo_test::waitFor([&] { return writeEndClosed(pair[0]); }, 10s));
        ::close(pair[0]);
    }
}

// The closing thread stays with the process that started it: a forked child
// closes at once, on its own thread.
TEST(ReplacedFileReleaseTest, AForkedChildClosesAtOnce) {
    int first[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC | O_NONBLOCK), 0);
    releaseReplacedFile(first[1]);  // the closing thread now runs in this process
    EXPECT_TRUE(orvo_test::waitFor([&] { return writeEndClosed(first[0]); }, 10s));
    ::close(first[0]);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(2);
        releaseReplacedFile(ends[1]);
        ::_exit(::fcntl(ends[1], F_GETFD) == -1 && errno == EBADF ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's descriptor was left open";
}

}  // namespace
}  // namespace shared::file_transfer
