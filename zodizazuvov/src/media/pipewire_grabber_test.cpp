// The PipeWire grabber on connections it cannot use and on a live stream.
#include "media/pipewire_grabber.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pipewire_daemon.h"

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

// Asking for the cursor adds its metadata to the stream's parameters; either
// way the stream comes up and delivers the producer's picture.
TEST(PipeWireGrab, AStreamDeliversItsPictureWithAndWithoutTheCursorAskedFor) {
    orvo_test::PipeWireDaemon pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    auto cast = pipewire.startVideoSource("orvo-grab", 0x00ff00, 96, 64);
    ASSERT_NE(cast.node, 0u);
    for (const bool drawCursor : {false, true}) {
        PipeWireGrabber::Options options;
        options.connectionFd = pipewire.connect();
        ASSERT_GE(options.connectionFd, 0);
        options.node = cast.node;
        options.drawCursor = drawCursor;
        PipeWireGrabber grabber(options);
        const auto opened = grabber.open();
        ::close(options.connectionFd);  // the grabber keeps its own
        ASSERT_EQ(opened, FrameSource::Status::kOk) << "cursor " << drawCursor;
        Picture picture;
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk) << "cursor " << drawCursor;
        EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(96, 64)) << "cursor " << drawCursor;
        const std::uint8_t* middle = picture.row(32) + 48 * 4;
        EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2]}), (std::vector<int>{0, 0xff, 0}))
            << "cursor " << drawCursor;
        // The producer only sends cursor metadata that its consumer's port
        // lists; by the first frame the port's parameters are settled.
        const std::string dump = pipewire.dump();
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(dump.find("\"type\": \"Cursor\"") != std::string::npos, drawCursor)
            << "the port asks for cursor metadata exactly when the cursor is asked for";
    }
}

// A worker started with its standard input closed may be handed the
// PipeWire connection as descriptor 0.
TEST(PipeWireGrab, AConnectionOnDescriptorZeroDeliversThePicture) {
    orvo_test::PipeWireDaemon pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    auto cast = pipewire.startVideoSource("orvo-grab", 0x00ff00, 96, 64);
    ASSERT_NE(cast.node, 0u);
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    const int connection = pipewire.connect();
    ASSERT_GE(connection, 0);
    ASSERT_EQ(::dup2(connection, 0), 0);
    ::close(connection);
    PipeWireGrabber::Options options;
    options.connectionFd = 0;
    options.node = cast.node;
    PipeWireGrabber grabber(options);
    const auto opened = grabber.open();
    ASSERT_EQ(::dup2(savedStdin, 0), 0);  // the grabber keeps its own
    ::close(savedStdin);
    ASSERT_EQ(opened, FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(96, 64));
}

}  // namespace
}  // namespace zodizazuvov::media
