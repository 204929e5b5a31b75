// The PipeWire grabber's open() on connections it cannot use.
#include "media/pipewire_grabber.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zodizazuvov::media {
namespace {

FrameSource::Status openWith(int connectionFd) {
    PipeWireGrabber::Options options;
    options.connectionFd = connectionFd;
    options.node = 42;
    PipeWireGrabber grabber(options);
    return grabber.open();
}

TEST(PipeWireGrab, AConnectionItCannotUseIsNoSourceOrLost) {
    EXPECT_EQ(openWith(-1), FrameSource::Status::kNoSource);

    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    ::close(spare);
    EXPECT_EQ(openWith(spare), FrameSource::Status::kLost) << "a descriptor that is not open";

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    EXPECT_EQ(openWith(pair[0]), FrameSource::Status::kLost) << "a connection whose far end is gone";
    ::close(pair[0]);
}

}  // namespace
}  // namespace zodizazuvov::media
