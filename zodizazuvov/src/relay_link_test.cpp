// The relay link's send modes against a socket whose far end does not read.
#include "relay_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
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

// A link whose own queue holds `held` bytes, the kernel's buffer being full
// before it; nobody reads the far end `peer`.
struct HeldLink {
    explicit HeldLink(std::size_t held) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return;
        peer = fds[1];
        link = std::make_unique<RelayLink>(fds[0], [] {});
        const std::string chunk(16 * 1024, 'a');
        while (link->queuedBytes() == 0 && link->send(wire::FrameType::kPeer, chunk, {}, false)) {
        }
        const std::size_t rest = held - link->queuedBytes() - wire::kHeaderBytes;
        link->send(wire::FrameType::kPeer, std::string(rest, 'b'), {}, false);
    }
    ~HeldLink() {
        if (link) link->close();
        if (peer >= 0) ::close(peer);
    }
    std::unique_ptr<RelayLink> link;
    int peer = -1;
};

// The high-water mark to the byte: one byte below it media is still taken
// and a sender that may wait goes on at once; at the mark media is dropped
// and that sender waits (here until the link closes).
TEST(RelayLink, SendersAreHeldExactlyFromTheHighWaterMark) {
    for (const std::size_t held : {RelayLink::kHighWaterBytes - 1, RelayLink::kHighWaterBytes}) {
        SCOPED_TRACE(held);
        const bool below = held < RelayLink::kHighWaterBytes;
        {
            HeldLink full(held);
            ASSERT_EQ(full.link->queuedBytes(), held);
            EXPECT_EQ(full.link->sendUnlessFull(wire::FrameType::kPeer, "media"), below);
        }
        HeldLink full(held);
        ASSERT_EQ(full.link->queuedBytes(), held);
        auto sent = std::async(std::launch::async,
                               [&] { return full.link->send(wire::FrameType::kPeer, "control", {}, true); });
        if (below) {
            ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_TRUE(sent.get());
        } else {
            EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
                << "a sender went on at the high-water mark";
            full.link->close();
            EXPECT_FALSE(sent.get()) << "the waiting sender sees the link closed";
        }
    }
    // A flush that takes the queue just below the mark lets the waiting
    // sender go on.
    HeldLink full(RelayLink::kHighWaterBytes);
    auto sent = std::async(std::launch::async, [&] { return full.link->send(wire::FrameType::kPeer, "control", {}, true); });
    ASSERT_EQ(sent.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    std::string piece(4096, '\0');
    while (full.link->queuedBytes() >= RelayLink::kHighWaterBytes) {
        ::read(full.peer, piece.data(), piece.size());
        if (!full.link->flush()) break;
    }
    EXPECT_GT(full.link->queuedBytes(), RelayLink::kHighWaterBytes / 2);
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    full.link->close();
    EXPECT_TRUE(sent.get());
}

// Frames of every size queue behind a socket that takes a little at a time
// (the reader drains it in odd pieces between flushes): what arrives is
// every frame whole and in order, across the queue's chunk edges.
TEST(RelayLink, QueuedFramesArriveWholeAndInOrderWhateverTheSocketTakesAtATime) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    RelayLink link(fds[0], [] {});
    std::string expected;
    for (std::size_t size : {1u, 700u, 16u * 1024u, 300u * 1024u, 5u, 600u * 1024u, 64u * 1024u + 3u}) {
        std::string prefix(3, static_cast<char>('p' + size % 7));
        std::string body(size, '\0');
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 31 + size);
        ASSERT_TRUE(link.send(wire::FrameType::kPeer, prefix, body, false));
        expected += wire::makeFrame(wire::FrameType::kPeer, prefix + body);
    }
    std::string received;
    std::string piece(3001, '\0');
    while (received.size() < expected.size()) {
        ASSERT_TRUE(link.flush());
        const ssize_t n = ::read(fds[1], piece.data(), piece.size());
        if (n > 0) received.append(piece.data(), static_cast<std::size_t>(n));
    }
    EXPECT_FALSE(link.hasPending());
    EXPECT_TRUE(received == expected) << "the byte stream differs from the frames sent";
    link.close();
    ::close(fds[1]);
}

// A connected TCP pair on loopback (the low-water mark is TCP's): [0] the
// link's end, [1] the relay's.
bool loopbackPair(int fds[2]) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    fds[0] = ok ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
    const bool connected = fds[0] >= 0 && ::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    fds[1] = connected ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    return fds[1] >= 0;
}

bool readableWithin(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) == 1;
}

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// A loop waiting for a frame's rest is woken once it has all arrived, or at
// once by the end of the stream, never by a piece short of the rest.
TEST(RelayLink, AWaitForAFramesRestEndsWhenItHasArrivedOrTheStreamEnds) {
    for (const bool endEarly : {false, true}) {
        SCOPED_TRACE(endEarly ? "the relay goes before the rest" : "the rest arrives");
        int fds[2];
        ASSERT_TRUE(loopbackPair(fds));
        RelayLink link(fds[0], [] {});
        const std::size_t rest = 200 * 1024;
        link.awaitBytes(rest);
        writeAll(fds[1], std::string(rest / 2, 'a'));
        EXPECT_FALSE(readableWithin(fds[0], 200)) << "woken by half the rest";
        if (endEarly) {
            ::shutdown(fds[1], SHUT_WR);
        } else {
            writeAll(fds[1], std::string(rest - rest / 2, 'b'));
        }
        EXPECT_TRUE(readableWithin(fds[0], 10000));
        ByteBuffer in;
        std::size_t total = 0;
        std::size_t received = 0;
        while (link.readSome(in, &received) && received > 0) total += received;
        EXPECT_EQ(total, endEarly ? rest / 2 : rest);
        link.awaitBytes(1);
        link.close();
        ::close(fds[1]);
    }
    // The mark set is the wait asked for, within its bounds.
    int fds[2];
    ASSERT_TRUE(loopbackPair(fds));
    RelayLink link(fds[0], [] {});
    for (const auto& [asked, mark] : {std::pair<std::size_t, int>{RelayLink::kMaxAwaitedBytes + 1, RelayLink::kMaxAwaitedBytes},
                                      {RelayLink::kMaxAwaitedBytes, RelayLink::kMaxAwaitedBytes},
                                      {5000, 5000},
                                      {0, 1}}) {
        link.awaitBytes(asked);
        int set = 0;
        socklen_t length = sizeof set;
        ASSERT_EQ(::getsockopt(fds[0], SOL_SOCKET, SO_RCVLOWAT, &set, &length), 0);
        EXPECT_EQ(set, mark) << asked;
    }
    link.close();
    ::close(fds[1]);
}

// A link wakes its loop once, when its queue starts; a send or flush that
// meets a broken socket or a closed link fails, and a read tells an
// empty socket from an ended stream.
TEST(RelayLink, BrokenAndClosedLinksFailTheirSendsAndTheLoopIsWokenOnce) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    int wakes = 0;
    RelayLink link(fds[0], [&] { ++wakes; });
    ByteBuffer in;
    std::size_t received = 7;
    EXPECT_TRUE(link.readSome(in, &received)) << "nothing to read yet is no end";
    EXPECT_EQ(received, 0u);
    ASSERT_TRUE(link.send(wire::FrameType::kPing, "abc", {}, false));
    EXPECT_EQ(wakes, 0) << "written at once, nothing queued";
    const std::string chunk(16 * 1024, 'a');
    while (link.queuedBytes() == 0) ASSERT_TRUE(link.send(wire::FrameType::kPeer, chunk, {}, false));
    EXPECT_EQ(wakes, 1);
    ASSERT_TRUE(link.send(wire::FrameType::kPeer, chunk, {}, false));
    EXPECT_EQ(wakes, 1) << "a queue already waiting wakes nobody";

    const std::string ping = wire::makeFrame(wire::FrameType::kPing, "abc");
    ASSERT_EQ(::send(fds[1], ping.data(), ping.size(), 0), static_cast<ssize_t>(ping.size()));
    EXPECT_TRUE(link.readSome(in, &received));
    EXPECT_EQ(received, ping.size());
    EXPECT_EQ(in.view(), ping);

    ::close(fds[1]);
    EXPECT_FALSE(link.flush()) << "the far end is gone";
    EXPECT_FALSE(link.readSome(in, &received)) << "the stream ended";
    link.close();
    EXPECT_FALSE(link.send(wire::FrameType::kPing, "late", {}, false));
    EXPECT_FALSE(link.sendUnlessFull(wire::FrameType::kPing, "late"));

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    RelayLink direct(fds[0], [] {});
    ::close(fds[1]);
    EXPECT_FALSE(direct.send(wire::FrameType::kPing, "abc", {}, false)) << "a write straight to a broken socket";
    EXPECT_EQ(direct.queuedBytes(), 0u);
    direct.close();
}

// A process started without stdin gets descriptor 0 for its first socket:
// closing the link closes that one too, and the relay sees the end.
TEST(RelayLink, ClosingALinkOnDescriptorZeroClosesIt) {
    const int savedStdin = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedStdin, 0);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    ASSERT_EQ(::dup3(fds[0], 0, O_CLOEXEC), 0);
    ::close(fds[0]);
    {
        RelayLink link(0, [] {});
        link.close();
    }
    const bool zeroOpen = ::fcntl(0, F_GETFD) != -1;
    char byte = 0;
    const ssize_t got = ::recv(fds[1], &byte, 1, MSG_DONTWAIT);
    ::close(fds[1]);
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
    EXPECT_FALSE(zeroOpen) << "descriptor 0 leaked";
    EXPECT_EQ(got, 0) << "the far end sees the end of the stream";
}

}  // namespace
}  // namespace zodizazuvov
