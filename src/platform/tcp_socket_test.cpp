#include "platform/socket_selector.h"
#include "platform/socket_util.h"
#include "platform/tcp_socket.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using namespace std::chrono_literals;

TcpListener listenOnLoopback(std::uint16_t& port) {
    TcpListener listener(SocketFamily::IPv4);
    EXPECT_TRUE(listener.bind("127.0.0.1", 0));
    EXPECT_TRUE(listener.listen(8));
    int reuse = 0;
    socklen_t length = sizeof(reuse);
    EXPECT_EQ(getsockopt(listener.nativeHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, &length), 0);
    EXPECT_EQ(reuse, 1);  // a restarted service binds its port again at once
    std::string address;
    EXPECT_TRUE(listener.localAddress(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    return listener;
}

TEST(TcpSocket, ConnectSendReceiveAndClose) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    std::string error;
    TcpSocket client = connectTcpWithTimeout("127.0.0.1", port, 2000, false, true, error);
    ASSERT_TRUE(client.isValid()) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(fcntl(client.nativeHandle(), F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(fcntl(client.nativeHandle(), F_GETFL) & O_NONBLOCK);

    TcpSocket server = listener.accept();
    ASSERT_TRUE(server.isValid());
    EXPECT_TRUE(fcntl(server.nativeHandle(), F_GETFD) & FD_CLOEXEC);
    char buffer[16] = {};
    EXPECT_EQ(client.send("hello", 0), 0);
    EXPECT_EQ(client.send("hello", 5), 5);
    EXPECT_EQ(server.receive(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    client.shutdown();
    EXPECT_EQ(server.receive(buffer, sizeof(buffer)), 0);
    // The peer is gone: a send must fail with an error, never SIGPIPE.
    server.shutdown();
    EXPECT_EQ(server.send("x", 1), -1);
}

TEST(TcpSocket, AConnectedSocketHasTheModesAskedFor) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    for (const bool keepNonBlocking : {false, true}) {
        for (const bool noDelay : {false, true}) {
            std::string error;
            TcpSocket client = connectTcpWithTimeout("127.0.0.1", port, 2000, keepNonBlocking, noDelay, error);
            ASSERT_TRUE(client.isValid()) << error;
            EXPECT_EQ((fcntl(client.nativeHandle(), F_GETFL) & O_NONBLOCK) != 0, keepNonBlocking);
            int value = -1;
            socklen_t length = sizeof(value);
            ASSERT_EQ(getsockopt(client.nativeHandle(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
            EXPECT_EQ(value != 0, noDelay) << "keepNonBlocking=" << keepNonBlocking;
            TcpSocket accepted = listener.accept();
            EXPECT_TRUE(accepted.isValid());
        }
    }
}

TEST(TcpSocket, LocalhostReachesAServiceOnIpv4Only) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    std::string error;
    TcpSocket client = connectTcpWithTimeout("localhost", port, 2000, true, false, error);
    EXPECT_TRUE(client.isValid()) << error;
}

TEST(TcpSocket, EveryResolvedAddressIsTried) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    std::string error;
    // Nothing listens on ::1 at that port; the IPv4 address behind it does.
    TcpSocket client = connectTcpToAddresses({{SocketFamily::IPv6, "::1"}, {SocketFamily::IPv4, "127.0.0.1"}},
                                             port, 2000, false, false, error);
    EXPECT_TRUE(client.isValid()) << error;
    EXPECT_TRUE(error.empty());
}

TEST(TcpSocket, ConnectFailuresAreDescribed) {
    std::uint16_t port = 0;
    ASSERT_TRUE(findFreeLoopbackPort(port));
    std::string error;
    TcpSocket refused = connectTcpWithTimeout("127.0.0.1", port, 2000, false, false, error);
    EXPECT_FALSE(refused.isValid());
    EXPECT_EQ(error, "connect failed (111)");

    // An address of the other family fails at once, without waiting on a socket that never connects.
    TcpSocket mismatched = connectTcpToAddresses({{SocketFamily::IPv6, "127.0.0.1"}}, port, 2000, false, false, error);
    EXPECT_FALSE(mismatched.isValid());
    EXPECT_EQ(error, "connect failed (22)");

    TcpSocket unresolved = connectTcpWithTimeout("no-such-host.invalid", port, 500, false, false, error);
    EXPECT_FALSE(unresolved.isValid());
    EXPECT_EQ(error, "resolve hostname failed");
}

TEST(TcpSocket, NoDescriptorLeftIsACreateFailure) {
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    std::string error;
    TcpSocket socket;
    {
        const orvo_test::ScopedDescriptorLimit lowered(static_cast<rlim_t>(lowestFree));
        ASSERT_TRUE(lowered.ok());
        socket = connectTcpToAddresses({{SocketFamily::IPv4, "127.0.0.1"}}, 9, 100, false, false, error);
    }
    EXPECT_FALSE(socket.isValid());
    EXPECT_EQ(error, "create socket failed (24)");
}

TEST(TcpSocket, ArgumentChecksFailWithoutASystemCall) {
    TcpSocket socket(SocketFamily::IPv4);
    ASSERT_TRUE(socket.isValid());
    errno = 0;
    EXPECT_FALSE(socket.connect("::1", 1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(socket.send("x", -1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(socket.setReceiveTimeout(-1));
    EXPECT_EQ(errno, EINVAL);

    ASSERT_TRUE(socket.setReceiveTimeout(0));  // 0: no timeout, a valid value
    ASSERT_TRUE(socket.setReceiveTimeout(1500));
    timeval value{};
    socklen_t length = sizeof(value);
    ASSERT_EQ(getsockopt(socket.nativeHandle(), SOL_SOCKET, SO_RCVTIMEO, &value, &length), 0);
    EXPECT_EQ(value.tv_sec, 1);
    EXPECT_EQ(value.tv_usec, 500000);

    char byte = 0;
    errno = 0;
    EXPECT_EQ(socket.receive(&byte, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(socket.receive(&byte, 0), -1);  // a size of 0 reaches the socket
    EXPECT_EQ(errno, ENOTCONN);
    errno = 0;
    EXPECT_FALSE(socket.setSendTimeout(-1));
    EXPECT_EQ(errno, EINVAL);
    ASSERT_TRUE(socket.setSendTimeout(2500));
    length = sizeof(value);
    ASSERT_EQ(getsockopt(socket.nativeHandle(), SOL_SOCKET, SO_SNDTIMEO, &value, &length), 0);
    EXPECT_EQ(value.tv_sec, 2);
    EXPECT_EQ(value.tv_usec, 500000);

    UdpSocket udp(SocketFamily::IPv4);
    EXPECT_EQ(udp.sendTo("x", 1, "::1", 9), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(udp.sendTo("x", -1, "127.0.0.1", 9), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(udp.bind("fe80::1", 0));
    std::string from = "kept";
    std::uint16_t fromPort = 7;
    ASSERT_TRUE(udp.setReceiveTimeout(10));  // a size let through would wait, then fail otherwise
    errno = 0;
    EXPECT_EQ(udp.receiveFrom(&byte, -1, from, fromPort), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(from, "kept");
    // Group and interface texts that are no IPv4 address.
    for (const auto& [group, interfaceAddress] : {std::pair<const char*, const char*>{"239.1.2", ""},
                                                  {"ff02::1", ""}, {"239.1.2.3", "eth0"}, {"239.1.2.3", "::1"}}) {
        errno = 0;
        EXPECT_FALSE(udp.joinMulticastGroup(group, interfaceAddress)) << group << " " << interfaceAddress;
        EXPECT_EQ(errno, EINVAL) << group << " " << interfaceAddress;
    }
    errno = 0;
    EXPECT_FALSE(udp.setMulticastInterface("lo"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(udp.setMulticastInterface("127.0.0.1"));
    EXPECT_TRUE(udp.setMulticastInterface(""));
}

TEST(TcpSocket, MovedFromSocketIsEmpty) {
    TcpSocket first(SocketFamily::IPv4);
    int descriptor = first.nativeHandle();
    TcpSocket second = std::move(first);
    EXPECT_FALSE(first.isValid());
    EXPECT_EQ(first.nativeHandle(), -1);
    first.close();  // does nothing
    EXPECT_EQ(second.nativeHandle(), descriptor);

    TcpSocket third(SocketFamily::IPv4);
    int replaced = third.nativeHandle();
    third = std::move(second);
    EXPECT_EQ(third.nativeHandle(), descriptor);
    EXPECT_EQ(fcntl(replaced, F_GETFD), -1);  // the assignment closed the old descriptor
}

TEST(TcpSocket, ATimedOutAddressEndsTheAttempts) {
    // A listener that never accepts and has a backlog of 0 drops further SYNs,
    // so a connect to it stays in progress until its deadline.
    TcpListener stuck(SocketFamily::IPv4);
    ASSERT_TRUE(stuck.bind("127.0.0.1", 0));
    ASSERT_TRUE(stuck.listen(0));
    std::string address;
    std::uint16_t port = 0;
    ASSERT_TRUE(stuck.localAddress(address, port));
    TcpListener open(SocketFamily::IPv4);
    ASSERT_TRUE(open.bind("127.0.0.2", port));
    ASSERT_TRUE(open.listen(8));

    std::vector<std::unique_ptr<TcpSocket>> queued;
    std::string error;
    bool failed = false;
    for (int i = 0; i < 16 && !failed; ++i) {
        auto client = std::make_unique<TcpSocket>(
            connectTcpToAddresses({{SocketFamily::IPv4, "127.0.0.1"}}, port, 100, false, false, error));
        failed = !client->isValid();
        if (!failed) queued.push_back(std::move(client));
    }
    ASSERT_TRUE(failed) << "the kernel queued every connect";
    EXPECT_EQ(error, "connect timed out");
    // A negative timeout is an empty one, never an endless wait.
    EXPECT_FALSE(connectTcpToAddresses({{SocketFamily::IPv4, "127.0.0.1"}}, port, -1, false, false, error).isValid());
    EXPECT_EQ(error, "connect timed out");

    TcpSocket client = connectTcpToAddresses({{SocketFamily::IPv4, "127.0.0.1"}, {SocketFamily::IPv4, "127.0.0.2"}},
                                             port, 100, false, false, error);
    EXPECT_FALSE(client.isValid());
    EXPECT_EQ(error, "connect timed out");
    // A refused address goes on to the next one.
    TcpSocket second = connectTcpToAddresses({{SocketFamily::IPv4, "127.0.0.3"}, {SocketFamily::IPv4, "127.0.0.2"}},
                                             port, 2000, false, false, error);
    EXPECT_TRUE(second.isValid()) << error;
    EXPECT_EQ(error, "");
    TcpSocket none = connectTcpToAddresses({}, port, 100, false, false, error);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(error, "resolve hostname failed");
}

TEST(UdpSocket, OptionsReadBackAsSet) {
    UdpSocket udp(SocketFamily::IPv4);
    ASSERT_TRUE(udp.isValid());
    auto intOption = [&](int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        EXPECT_EQ(getsockopt(udp.nativeHandle(), level, name, &value, &length), 0);
        return value;
    };
    for (const bool enabled : {true, false}) {
        ASSERT_TRUE(udp.setBroadcast(enabled));
        EXPECT_EQ(intOption(SOL_SOCKET, SO_BROADCAST), enabled ? 1 : 0);
        ASSERT_TRUE(udp.setReuseAddress(enabled));
        EXPECT_EQ(intOption(SOL_SOCKET, SO_REUSEADDR), enabled ? 1 : 0);
    }
    EXPECT_EQ(intOption(SOL_SOCKET, SO_BROADCAST), 0);  // the last call turned it off again
    ASSERT_TRUE(udp.setMulticastTtl(7));
    EXPECT_EQ(intOption(IPPROTO_IP, IP_MULTICAST_TTL), 7);
    for (const char* interfaceAddress : {"127.0.0.1", ""}) {
        ASSERT_TRUE(udp.setMulticastInterface(interfaceAddress));
        in_addr chosen{};
        socklen_t length = sizeof(chosen);
        ASSERT_EQ(getsockopt(udp.nativeHandle(), IPPROTO_IP, IP_MULTICAST_IF, &chosen, &length), 0);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &chosen, text, sizeof(text));
        EXPECT_EQ(std::string(text), *interfaceAddress ? interfaceAddress : "0.0.0.0");
    }
}

TEST(UdpSocket, JoinsAMulticastGroupOnceOnTheInterfaceNamed) {
    for (const char* interfaceAddress : {"127.0.0.1", ""}) {
        UdpSocket udp(SocketFamily::IPv4);
        errno = 0;
        EXPECT_TRUE(udp.joinMulticastGroup("239.1.2.3", interfaceAddress)) << interfaceAddress << " " << errno;
        // The kernel knows the membership: the same one again is refused.
        EXPECT_FALSE(udp.joinMulticastGroup("239.1.2.3", interfaceAddress)) << interfaceAddress;
        EXPECT_EQ(errno, EADDRINUSE) << interfaceAddress;
    }
}

TEST(TcpSocket, SelfMoveKeepsTheSocket) {
    TcpSocket socket(SocketFamily::IPv6);
    const int descriptor = socket.nativeHandle();
    TcpSocket& alias = socket;
    socket = std::move(alias);
    EXPECT_EQ(socket.nativeHandle(), descriptor);
    EXPECT_NE(fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(socket.family(), SocketFamily::IPv6);
    TcpSocket moved = std::move(socket);
    EXPECT_EQ(moved.family(), SocketFamily::IPv6);
    EXPECT_EQ(socket.family(), SocketFamily::IPv4);
}

TEST(UdpSocket, LoopbackWakePair) {
    UdpSocket receiver(SocketFamily::IPv4);
    ASSERT_TRUE(receiver.bind("127.0.0.1", 0));
    std::string address;
    std::uint16_t port = 0;
    ASSERT_TRUE(receiver.localAddress(address, port));
    UdpSocket sender(SocketFamily::IPv4);
    ASSERT_TRUE(sender.connect("127.0.0.1", port));
    ASSERT_EQ(sender.send("w", 1), 1);

    SocketSelector selector;
    selector.addRead(receiver.nativeHandle());
    ASSERT_EQ(selector.wait(2000), 1);
    EXPECT_TRUE(selector.isReadable(receiver.nativeHandle()));
    char byte = 0;
    std::string from;
    std::uint16_t fromPort = 0;
    EXPECT_EQ(receiver.receiveFrom(&byte, 1, from, fromPort), 1);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_NE(fromPort, 0);
    // An empty datagram still names its sender.
    ASSERT_EQ(sender.send("", 0), 0);
    from.clear();
    fromPort = 0;
    ASSERT_EQ(selector.wait(2000), 1);
    EXPECT_EQ(receiver.receiveFrom(&byte, 1, from, fromPort), 0);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_NE(fromPort, 0);
    // An empty datagram sent to an address goes out too, once, even with an
    // EINTR left in errno by an earlier call.
    UdpSocket unconnected(SocketFamily::IPv4);
    errno = EINTR;
    ASSERT_EQ(unconnected.sendTo("", 0, "127.0.0.1", port), 0) << errno << " valid=" << unconnected.isValid();
    ASSERT_EQ(selector.wait(2000), 1);
    EXPECT_EQ(receiver.receiveFrom(&byte, 1, from, fromPort), 0);
    EXPECT_TRUE(receiver.setReceiveTimeout(10));
    EXPECT_EQ(receiver.receive(&byte, 1), -1);
    EXPECT_TRUE(isTimeoutError(lastSocketError()));
}

TEST(SocketSelector, WorksForDescriptorsAbove1024) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    int high = fcntl(listener.nativeHandle(), F_DUPFD_CLOEXEC, 1500);
    if (high < 0) GTEST_SKIP() << "descriptor limit too low for a descriptor above 1024";

    SocketSelector selector;
    selector.addRead(high);
    EXPECT_EQ(selector.wait(0), 0);
    EXPECT_FALSE(selector.isReadable(high));

    std::string error;
    TcpSocket client = connectTcpWithTimeout("127.0.0.1", port, 2000, false, false, error);
    ASSERT_TRUE(client.isValid()) << error;
    selector.clear();
    selector.addRead(high);
    EXPECT_EQ(selector.wait(2000), 1);
    EXPECT_TRUE(selector.isReadable(high));
    close(high);
}

// A moved-from selector watches nothing and refuses to wait until cleared;
// the one it moved into keeps the descriptors.
TEST(SocketSelector, AMovedFromSelectorIsEmptyUntilCleared) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
    SocketSelector first;
    first.addRead(pair[0]);
    SocketSelector second = std::move(first);
    first.addRead(pair[0]);
    first.addWrite(pair[0]);
    errno = 0;
    EXPECT_EQ(first.wait(0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(first.isReadable(pair[0]));
    EXPECT_EQ(second.wait(2000), 1);
    EXPECT_TRUE(second.isReadable(pair[0]));
    EXPECT_FALSE(second.isWritable(pair[0]));

    first.clear();
    first.addWrite(pair[0]);
    EXPECT_EQ(first.wait(2000), 1);
    EXPECT_TRUE(first.isWritable(pair[0]));
    EXPECT_FALSE(first.isReadable(pair[0]));
    close(pair[0]);
    close(pair[1]);
}

// A process started without standard input may hold a socket as descriptor 0.
TEST(SocketSelector, DescriptorZeroIsWatched) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(dup2(pair[0], 0), 0);
    SocketSelector selector;
    selector.addRead(0);
    const int ready = selector.wait(2000);
    const bool readable = selector.isReadable(0);
    ASSERT_EQ(dup2(savedInput, 0), 0);
    close(savedInput);
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(readable);
}

TEST(SocketSelector, ReportsOnlyTheEventsAskedForPerDescriptor) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(send(pair[1], "x", 1, MSG_NOSIGNAL), 1);  // pair[0]: readable and writable
    struct Case {
        const char* name;
        bool read;
        bool write;
        int count;
        bool readable;
        bool writable;
    };
    const Case cases[] = {
        {"read only", true, false, 1, true, false},
        {"write only", false, true, 1, false, true},
        {"both, merged into one entry", true, true, 2, true, true},
    };
    for (const Case& c : cases) {
        SocketSelector selector;
        if (c.read) selector.addRead(pair[0]);
        if (c.write) selector.addWrite(pair[0]);
        if (c.read) selector.addRead(pair[0]);
        selector.addRead(-1);
        EXPECT_EQ(selector.wait(2000), c.count) << c.name;
        EXPECT_EQ(selector.isReadable(pair[0]), c.readable) << c.name;
        EXPECT_EQ(selector.isWritable(pair[0]), c.writable) << c.name;
        EXPECT_FALSE(selector.hasError(pair[0])) << c.name;
        EXPECT_FALSE(selector.isReadable(pair[1])) << c.name;
    }
    // A cleared selector forgets the descriptors it had.
    SocketSelector reused;
    reused.addRead(pair[0]);
    reused.clear();
    reused.addRead(pair[1]);
    EXPECT_EQ(reused.wait(0), 0);
    EXPECT_FALSE(reused.isReadable(pair[0]));

    close(pair[0]);
    close(pair[1]);

    // A datagram refused by the peer's machine leaves an error on the socket.
    std::uint16_t closedPort = 0;
    ASSERT_TRUE(findFreeLoopbackPort(closedPort));
    UdpSocket refused(SocketFamily::IPv4);
    ASSERT_TRUE(refused.connect("127.0.0.1", closedPort));
    ASSERT_EQ(refused.send("x", 1), 1);
    SocketSelector erring;
    erring.addRead(refused.nativeHandle());
    EXPECT_GE(erring.wait(2000), 1);
    EXPECT_TRUE(erring.hasError(refused.nativeHandle()));

    // A pipe whose writer is gone polls as POLLHUP alone: readable (the read
    // then sees the end), yet not for a selector that only waits to write.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    close(pipeFds[1]);
    SocketSelector reader;
    reader.addRead(pipeFds[0]);
    EXPECT_EQ(reader.wait(2000), 1);
    EXPECT_TRUE(reader.isReadable(pipeFds[0]));
    EXPECT_FALSE(reader.isWritable(pipeFds[0]));
    SocketSelector writer;
    writer.addWrite(pipeFds[0]);
    EXPECT_EQ(writer.wait(2000), 1);
    EXPECT_TRUE(writer.isWritable(pipeFds[0]));
    EXPECT_FALSE(writer.isReadable(pipeFds[0]));
    close(pipeFds[0]);
}

TEST(SocketSelector, UrgentDataIsAnExceptionalCondition) {
    std::uint16_t port = 0;
    TcpListener listener = listenOnLoopback(port);
    std::string error;
    TcpSocket client = connectTcpWithTimeout("127.0.0.1", port, 2000, false, true, error);
    ASSERT_TRUE(client.isValid()) << error;
    TcpSocket server = listener.accept();
    ASSERT_TRUE(server.isValid());
    ASSERT_EQ(send(client.nativeHandle(), "!", 1, MSG_OOB | MSG_NOSIGNAL), 1);

    // Only the urgent byte is waiting: no ordinary data to read.
    SocketSelector selector;
    selector.addRead(server.nativeHandle());
    EXPECT_EQ(selector.wait(2000), 1);
    EXPECT_TRUE(selector.hasError(server.nativeHandle()));
    EXPECT_FALSE(selector.isReadable(server.nativeHandle()));
    selector.addWrite(server.nativeHandle());
    EXPECT_EQ(selector.wait(2000), 2);
    EXPECT_TRUE(selector.isWritable(server.nativeHandle()));
}

TEST(SocketSelector, ClosedDescriptorIsAnError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    SocketSelector selector;
    selector.addRead(fds[0]);
    EXPECT_EQ(selector.wait(0), -1);
    EXPECT_EQ(errno, EBADF);
}

// A signal that lands in the middle of a wait, timed or unlimited, does not
// end it: the wait goes on (with the time left) and still sees the
// descriptor get ready.
TEST(SocketSelector, ASignalDuringAWaitKeepsWaiting) {
    orvo_test::SleepInterrupter interrupter;
    ASSERT_TRUE(interrupter.installed());
    for (const int timeoutMs : {20000, -1}) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);

        std::atomic<pid_t> waiterTid{0};
        int result = -2;
        bool readable = false;
        std::thread waiter([&] {
            SocketSelector selector;
            selector.addRead(fds[0]);
            waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
            result = selector.wait(timeoutMs);
            readable = selector.isReadable(fds[0]);
        });
        // Nothing blocks between publishing the id and the poll, so a sleeping
        // waiter is inside the poll and the signal interrupts it.
        EXPECT_TRUE(interrupter.interrupt(waiterTid)) << timeoutMs;
        EXPECT_EQ(write(fds[1], "x", 1), 1);
        waiter.join();
        EXPECT_EQ(result, 1) << timeoutMs;
        EXPECT_TRUE(readable) << timeoutMs;
        close(fds[0]);
        close(fds[1]);
    }
}

// A moved-from selector refuses to wait until it is cleared and reports
// nothing ready; the one moved to keeps the descriptors it was given.
TEST(SocketSelector, AMovedFromSelectorRefusesToWaitUntilCleared) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    SocketSelector first;
    first.addRead(fds[0]);
    SocketSelector second(std::move(first));
    errno = 0;
    EXPECT_EQ(first.wait(0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(first.isReadable(fds[0]));
    EXPECT_FALSE(first.isWritable(fds[1]));
    EXPECT_FALSE(first.hasError(fds[0]));
    EXPECT_EQ(second.wait(0), 1);
    EXPECT_TRUE(second.isReadable(fds[0]));

    SocketSelector third;
    third = std::move(second);
    errno = 0;
    EXPECT_EQ(second.wait(0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(third.wait(0), 1);
    second.clear();
    EXPECT_EQ(second.wait(0), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST(SocketUtil, CreatedSocketsAreCloseOnExecAndCloseSocketClosesThem) {
    EXPECT_TRUE(initializeSockets());
    const int descriptor = createSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    closeSocket(descriptor);
    errno = 0;
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    shutdownSockets();
}

// A process started without standard input gets its first socket as
// descriptor 0, which is a socket like any other.
TEST(SocketUtil, ASocketCreatedAsDescriptorZeroIsHandedBack) {
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    const int descriptor = createSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int flags = fcntl(0, F_GETFD);
    if (flags != -1) close(0);
    if (descriptor > 0) close(descriptor);
    ASSERT_EQ(dup2(savedInput, 0), 0);
    close(savedInput);
    EXPECT_EQ(descriptor, 0);
    EXPECT_NE(flags, -1) << "descriptor 0 is not open";
    EXPECT_EQ(flags & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(SocketErrors, Classification) {
    EXPECT_EQ(formatSocketError("connect failed", 0), "connect failed");
    EXPECT_EQ(formatSocketError("connect failed", -1), "connect failed (-1)");
    struct Case {
        int error;
        bool wouldBlock;
        bool timeout;
        bool closed;
        bool inProgress;
    };
    const Case cases[] = {
        {EAGAIN, true, true, false, false},        {ETIMEDOUT, false, true, false, false},
        {EPIPE, false, false, true, false},        {ECONNABORTED, false, false, true, false},
        {ECONNRESET, false, false, true, false},   {EALREADY, false, false, false, true},
        {EINPROGRESS, false, false, false, true},  {ECONNREFUSED, false, false, false, false},
        {EINTR, false, false, false, false},       {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWouldBlockError(c.error), c.wouldBlock) << c.error;
        EXPECT_EQ(isTimeoutError(c.error), c.timeout) << c.error;
        EXPECT_EQ(isConnectionClosedError(c.error), c.closed) << c.error;
        EXPECT_EQ(isConnectInProgress(c.error), c.inProgress) << c.error;
    }
}

TEST(SocketAddress, FilledAddressesReadBackAndTextOfTheOtherFamilyIsRefused) {
    struct Case {
        const char* address;
        SocketFamily family;
        bool ok;
        const char* readBack;
        unsigned length;
    };
    const Case cases[] = {
        {"127.0.0.1", SocketFamily::IPv4, true, "127.0.0.1", sizeof(sockaddr_in)},
        {"", SocketFamily::IPv4, true, "0.0.0.0", sizeof(sockaddr_in)},
        {"::1", SocketFamily::IPv6, true, "::1", sizeof(sockaddr_in6)},
        {"", SocketFamily::IPv6, true, "::", sizeof(sockaddr_in6)},
        {"::1", SocketFamily::IPv4, false, nullptr, sizeof(sockaddr_in)},
        {"127.0.0.1", SocketFamily::IPv6, false, nullptr, sizeof(sockaddr_in6)},
        {"256.0.0.1", SocketFamily::IPv4, false, nullptr, sizeof(sockaddr_in)},
        {"localhost", SocketFamily::IPv4, false, nullptr, sizeof(sockaddr_in)},
    };
    for (const Case& c : cases) {
        sockaddr_storage storage{};
        unsigned length = 0;
        EXPECT_EQ(fillSocketAddress(c.address, 4660, c.family, storage, length), c.ok) << c.address;
        EXPECT_EQ(length, c.length) << c.address;
        EXPECT_EQ(storage.ss_family, socketFamilyToNative(c.family)) << c.address;
        if (!c.ok) continue;
        std::string text;
        std::uint16_t port = 0;
        ASSERT_TRUE(describeSocketAddress(reinterpret_cast<const sockaddr*>(&storage), text, port)) << c.address;
        EXPECT_EQ(text, c.readBack);
        EXPECT_EQ(port, 4660);  // 0x1234: a swapped byte order reads back as 0x3412
    }
    std::string text = "kept";
    std::uint16_t port = 7;
    EXPECT_FALSE(describeSocketAddress(nullptr, text, port));
    EXPECT_EQ(text, "kept");
}

TEST(SocketAddress, ResolvingKeepsNumericAddressesOfBothFamiliesAndRefusesUnknownHosts) {
    std::vector<ResolvedAddress> out{{SocketFamily::IPv6, "stale"}};
    ASSERT_TRUE(resolveHost("127.0.0.1", "80", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].family, SocketFamily::IPv4);
    EXPECT_EQ(out[0].address, "127.0.0.1");
    ASSERT_TRUE(resolveHost("::1", "80", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].family, SocketFamily::IPv6);
    EXPECT_EQ(out[0].address, "::1");
    EXPECT_FALSE(resolveHost("no-such-host.invalid", "80", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
