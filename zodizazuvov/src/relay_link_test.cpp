// The relay link's send modes against a socket whose far end does not read.
#include "relay_link.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zodizazuvov {
namespace {

TEST(RelayLink, MediaFindingTheLinkFullIsDroppedAndFlowsAgainOnceItDrains) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    RelayLink link(fds[0], [] {});
    const std::string chunk(64 * 1024, 'a');
    int sent = 0;
    constexpr int kTries = 1000;  // far beyond what the kernel and the high-water mark hold together
    while (sent < kTries && link.sendUnlessFull(wire::FrameType::kPeer, chunk)) ++sent;
    EXPECT_LT(sent, kTries) << "media kept queueing on a link nobody reads";
    EXPECT_LE(link.queuedBytes(), RelayLink::kHighWaterBytes + chunk.size() + wire::kHeaderBytes);
    EXPECT_TRUE(link.send(wire::FrameType::kPeer, "control", {}, false)) << "other frames still queue";

    // The far end reads everything: the link drains and media flows again.
    std::string sink(1 << 20, '\0');
    while (link.hasPending()) {
        while (::read(fds[1], sink.data(), sink.size()) > 0) {
        }
        ASSERT_TRUE(link.flush());
    }
    EXPECT_TRUE(link.sendUnlessFull(wire::FrameType::kPeer, chunk));
    link.close();
    ::close(fds[1]);
}

}  // namespace
}  // namespace zodizazuvov
