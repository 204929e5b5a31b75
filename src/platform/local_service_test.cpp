#include "platform/local_service.h"
#include "platform/process_self.h"
#include "platform/user_context.h"

#include "tests/support/child_process.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;
using namespace std::chrono_literals;

int sendFd(int socket, const std::string& bytes, std::vector<int> descriptors) {
    iovec data{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    }
    return static_cast<int>(sendmsg(socket, &message, MSG_NOSIGNAL));
}

// A local stream socket listening at `path` with `backlog`; `address` is
// set to its address.
int listenAt(const std::filesystem::path& path, int backlog, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listener, backlog), 0);
    return listener;
}

// A one-shot service on a socket in its own temporary directory; `serve`
// runs on a thread with the accepted connection.
class LocalService {
public:
    explicit LocalService(std::function<void(int)> serve) : serve_(std::move(serve)) {
        path_ = dir_.path() / "svc.sock";
        sockaddr_un address{};
        listener_ = listenAt(path_, 4, address);
        thread_ = std::thread([this] {
            int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            serve_(connection);
            close(connection);
        });
    }
    ~LocalService() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    const std::filesystem::path& path() const { return path_; }
    const orvo_test::TempDir& dir() const { return dir_; }

private:
    orvo_test::TempDir dir_;
    std::filesystem::path path_;
    int listener_ = -1;
    std::function<void(int)> serve_;
    std::thread thread_;
};

std::string readRequestLine(int connection) {
    std::string request;
    char c;
    while (read(connection, &c, 1) == 1) {
        request.push_back(c);
        if (c == '\n') break;
    }
    return request;
}

TEST(LocalServiceExchange, PlainRequestAndWholeReply) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    std::string seen;
    LocalService service([&](int connection) {
        seen = readRequestLine(connection);
        send(connection, "OK\n", 3, MSG_NOSIGNAL);
    });
    std::string reply;
    std::error_code error;
    ASSERT_TRUE(exchangeLocalService(service.path(), "ENSURE\n", 64, 2000, reply, error)) << error.message();
    EXPECT_EQ(reply, "OK\n");
    EXPECT_EQ(seen, "ENSURE\n");
}

// Descriptor 0 is a socket like any other: with standard input closed the
// exchange's own socket is 0 and the exchange still works.
TEST(LocalServiceExchange, ASocketOnDescriptorZeroIsUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    LocalService service([](int connection) {
        readRequestLine(connection);
        send(connection, "OK\n", 3, MSG_NOSIGNAL);
    });
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    std::string reply;
    std::error_code error;
    const bool ok = exchangeLocalService(service.path(), "Q\n", 64, 2000, reply, error);
    ASSERT_EQ(dup2(savedStdin, 0), 0);
    close(savedStdin);
    EXPECT_TRUE(ok) << error.message();
    EXPECT_EQ(reply, "OK\n");
}

TEST(LocalServiceExchange, ReplyLimitAndTimeout) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    struct Case {
        std::size_t limit;
        int timeoutMs;
        bool closeAfterReply;
        std::errc expected;  // errc{} for success
    } cases[] = {
        {4, 2000, true, std::errc{}},
        {3, 2000, true, std::errc::message_size},
        {64, 200, false, std::errc::timed_out},  // data sent, but the service never closes
        {64, 0, true, std::errc::timed_out},
    };
    for (const Case& c : cases) {
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        std::string reply;
        std::error_code error;
        bool ok = false;
        {
            LocalService service([&](int connection) {
                readRequestLine(connection);
                send(connection, "abcd", 4, MSG_NOSIGNAL);
                if (!c.closeAfterReply) {
                    char byte;
                    read(stop[0], &byte, 1);
                }
            });
            ok = exchangeLocalService(service.path(), "Q\n", c.limit, c.timeoutMs, reply, error);
            close(stop[1]);
        }  // the service thread has left its read of stop[0]
        close(stop[0]);
        if (c.expected == std::errc{}) {
            EXPECT_TRUE(ok) << error.message();
            EXPECT_EQ(reply, "abcd");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.expected) << "limit=" << c.limit << " timeout=" << c.timeoutMs;
            EXPECT_TRUE(reply.empty());
        }
    }
}

TEST(LocalServiceExchange, DescriptorsBothWays) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    LocalService service([&](int connection) {
        // Read the whole request (the client half-closes) with its descriptor.
        std::string request;
        int received = -1;
        std::error_code error;
        EXPECT_TRUE(receiveLocalStream(connection, request, 64, 2000, error, received));
        EXPECT_EQ(request, "GET");
        EXPECT_GE(received, 0);
        write(received, "x", 1);
        close(received);
        sendFd(connection, "here", {pipeFds[0]});
    });
    std::string reply;
    std::error_code error;
    int received = -1;
    ASSERT_TRUE(exchangeLocalService(service.path(), "GET", 64, 2000, reply, error, pipeFds[1], received))
        << error.message();
    EXPECT_EQ(reply, "here");
    ASSERT_GE(received, 0);
    EXPECT_TRUE(fcntl(received, F_GETFD) & FD_CLOEXEC);
    char byte = 0;
    EXPECT_EQ(read(received, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    close(received);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

int countOpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(LocalServiceExchange, UnwantedDescriptorsAreRefusedAndClosed) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    for (bool twoDescriptors : {false, true}) {
        int before = countOpenDescriptors();
        std::string reply;
        std::error_code error;
        {
            LocalService service([&](int connection) {
                readRequestLine(connection);
                if (twoDescriptors) {
                    sendFd(connection, "a", {pipeFds[0]});
                    sendFd(connection, "b", {pipeFds[1]});
                } else {
                    sendFd(connection, "OK\n", {pipeFds[0]});
                }
            });
            int received = -1;
            bool ok = twoDescriptors
                          ? exchangeLocalService(service.path(), "Q\n", 64, 2000, reply, error, -1, received)
                          : exchangeLocalService(service.path(), "Q\n", 64, 2000, reply, error);
            EXPECT_FALSE(ok);
            EXPECT_EQ(received, -1);
        }
        EXPECT_EQ(error, std::errc::bad_message);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(countOpenDescriptors(), before) << "two=" << twoDescriptors;
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// A descriptor that arrives as 0 is refused like any other: the service
// frees descriptor 0 of this process before it sends, so the received copy
// is given that number.
TEST(LocalServiceExchange, AnUnwantedDescriptorReceivedAsZeroIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    std::string reply;
    std::error_code error;
    {
        LocalService service([&](int connection) {
            readRequestLine(connection);
            close(0);
            sendFd(connection, "OK\n", {pipeFds[0]});
        });
        EXPECT_FALSE(exchangeLocalService(service.path(), "Q\n", 64, 2000, reply, error));
    }
    EXPECT_EQ(error, std::errc::bad_message);
    EXPECT_TRUE(reply.empty());
    // The received copy was closed: 0 is free again.
    EXPECT_EQ(fcntl(0, F_GETFD), -1);
    ASSERT_EQ(dup2(savedStdin, 0), 0);
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(LocalServiceExchange, UntrustedPathsAreRefused) {
    std::string reply;
    std::error_code error;
    EXPECT_FALSE(exchangeLocalService("relative.sock", "x", 8, 100, reply, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(exchangeLocalService("/" + std::string(107, 'a'), "x", 8, 100, reply, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    // 107 bytes pass the length check and fail on the missing socket.
    EXPECT_FALSE(exchangeLocalService("/" + std::string(106, 'a'), "x", 8, 100, reply, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_FALSE(exchangeLocalService(std::string("/run/a\0b.sock", 14), "x", 8, 100, reply, error));
    EXPECT_EQ(error, std::errc::invalid_argument);

    if (geteuid() != 0) GTEST_SKIP() << "ownership cases need root";
    LocalService service([](int connection) { readRequestLine(connection); });
    const std::filesystem::path dir = service.dir().path();
    struct Case {
        mode_t dirMode;
        uid_t dirOwner;
        uid_t socketOwner;
        bool accepted;
    } cases[] = {
        {0700, 0, 0, true},      {01777, 0, 0, true},     {01770, 0, 0, true},  {0777, 0, 0, false},
        {0720, 0, 0, false},     {0702, 0, 0, false},     {0700, 0, 12345, false}, {0700, 12345, 0, false},
    };
    for (const Case& c : cases) {
        chmod(dir.c_str(), c.dirMode);
        lchown(dir.c_str(), c.dirOwner, 0);
        lchown(service.path().c_str(), c.socketOwner, 0);
        bool ok = exchangeLocalService(service.path(), "", 8, 0, reply, error);
        EXPECT_FALSE(ok);
        // Accepted paths get as far as the time limit of 0.
        EXPECT_EQ(error, c.accepted ? std::errc::timed_out : std::errc::permission_denied)
            << std::oct << c.dirMode << " dir owner=" << std::dec << c.dirOwner << " owner=" << c.socketOwner;
    }
    lchown(dir.c_str(), 0, 0);
    lchown(service.path().c_str(), 0, 0);
    chmod(dir.c_str(), 0700);
    // A root-owned file that is not a socket, a link to the socket, and a
    // socket nobody listens on.
    const std::filesystem::path file = service.dir().writeFile("file.sock", "");
    EXPECT_FALSE(exchangeLocalService(file, "", 8, 1000, reply, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    const std::filesystem::path link = dir / "link.sock";
    std::filesystem::create_symlink(service.path(), link);
    EXPECT_FALSE(exchangeLocalService(link, "", 8, 1000, reply, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    // A linked directory is refused like a linked socket.
    const std::filesystem::path linkedDir = dir / "linked";
    std::filesystem::create_directory_symlink(dir, linkedDir);
    EXPECT_FALSE(exchangeLocalService(linkedDir / "svc.sock", "", 8, 1000, reply, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    const std::filesystem::path stale = dir / "stale.sock";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, stale.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    EXPECT_FALSE(exchangeLocalService(stale, "", 8, 1000, reply, error));
    EXPECT_EQ(error, std::errc::connection_refused);
    std::thread([&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, service.path().c_str(), sizeof(address.sun_path) - 1);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        write(fd, "\n", 1);
        close(fd);
    }).join();
}

// A process out of descriptors cannot make the socket: the exchange fails
// with the reason and never reports a reply.
TEST(LocalServiceExchange, NoDescriptorLeftIsAnError) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    LocalService service([](int connection) { readRequestLine(connection); });
    std::string reply = "stale";
    std::error_code error;
    bool ok = true;
    {
        const orvo_test::ScopedDescriptorLimit none(0);
        ASSERT_TRUE(none.ok());
        ok = exchangeLocalService(service.path(), "Q\n", 8, 2000, reply, error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::errc::too_many_files_open);
    EXPECT_TRUE(reply.empty());
}

// A listener with a full backlog refuses a local connect at once: the
// exchange asks again until its deadline, and gets through once the service
// takes the waiting connections, or ends as a timeout if it never does.
TEST(LocalServiceExchange, AFullBacklogIsWaitedForUntilTheDeadline) {
    if (geteuid() != 0) GTEST_SKIP() << "the service must run as root";
    orvo_test::TempDir dir;
    const std::filesystem::path path = dir.path() / "busy.sock";
    sockaddr_un address{};
    const int listener = listenAt(path, 0, address);
    std::vector<int> fillers;
    for (;;) {
        const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            close(filler);
            break;
        }
        fillers.push_back(filler);
        ASSERT_LT(fillers.size(), 64u);
    }

    std::string reply;
    std::error_code error;
    EXPECT_FALSE(exchangeLocalService(path, "Q\n", 64, 100, reply, error));
    EXPECT_EQ(error, std::errc::timed_out);

    std::atomic<pid_t> exchanger{0};
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread client([&] {
        exchanger = static_cast<pid_t>(syscall(SYS_gettid));
        ok = exchangeLocalService(path, "Q\n", 64, 10000, reply, error);
        done = true;
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return done || (exchanger != 0 && orvo_test::threadIsSleeping(exchanger)); }, 10s));
    for (const int filler : fillers) close(filler);
    while (!done) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 50) != 1) continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (readRequestLine(connection) == "Q\n") send(connection, "OK\n", 3, MSG_NOSIGNAL);
        close(connection);
    }
    client.join();
    close(listener);
    EXPECT_TRUE(ok) << error.message();
    EXPECT_EQ(reply, "OK\n");
}

// Every directory on the way to "/" is checked, not only the socket's own:
// a directory others may write above a private one lets them swap it.
TEST(LocalServiceExchange, EveryDirectoryUpToTheRootIsChecked) {
    if (geteuid() != 0) GTEST_SKIP() << "ownership cases need root";
    orvo_test::TempDir outer;
    const std::filesystem::path inner = outer.path() / "inner";
    std::filesystem::create_directory(inner);
    chmod(inner.c_str(), 0700);
    const std::filesystem::path path = inner / "svc.sock";
    sockaddr_un address{};
    const int listener = listenAt(path, 4, address);
    const struct {
        mode_t outerMode;
        std::errc expected;
    } cases[] = {{0777, std::errc::permission_denied}, {0700, std::errc::timed_out}};
    for (const auto& c : cases) {
        chmod(outer.path().c_str(), c.outerMode);
        std::string reply;
        std::error_code error;
        EXPECT_FALSE(exchangeLocalService(path, "", 8, 0, reply, error));
        EXPECT_EQ(error, c.expected) << std::oct << c.outerMode;
    }
    close(listener);
}

TEST(LocalServiceExchange, PeerMustBeRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    orvo_test::TempDir dir;
    auto path = dir.path() / "svc.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket file is root's; SO_PEERCRED reports whoever called listen,
    // here a thread with the test user's identity.
    runAsUser(*uid, [&] { ASSERT_EQ(listen(listener, 1), 0); });
    std::string reply;
    std::error_code error;
    EXPECT_FALSE(exchangeLocalService(path, "Q\n", 8, 2000, reply, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    close(listener);
}

TEST(PacketSockets, SenderCheckAndDescriptorPassing) {
    int pair[2];
    std::error_code error;
    ASSERT_TRUE(createPacketSocketPair(pair, error));
    ASSERT_TRUE(sendLocalPacket(pair[1], "hello", 1000, error)) << error.message();
    std::string packet;
    ASSERT_TRUE(receiveLocalPacket(pair[0], packet, 64, getpid(), 1000, error)) << error.message();
    EXPECT_EQ(packet, "hello");

    ASSERT_TRUE(sendLocalPacket(pair[1], "who", 1000, error));
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, getpid() + 1, 1000, error));
    EXPECT_EQ(error, std::errc::permission_denied);
    ASSERT_TRUE(sendLocalPacket(pair[1], "", 1000, error));
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, getpid() + 1, 1000, error));
    EXPECT_EQ(error, std::errc::permission_denied) << "an empty packet still names its sender";

    ASSERT_TRUE(sendLocalPacket(pair[1], "too long", 1000, error));
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 3, std::nullopt, 1000, error));
    EXPECT_EQ(error, std::errc::bad_message);

    ASSERT_TRUE(sendLocalPacket(pair[1], "fd", 1000, error, pair[1]));
    int received = -1;
    ASSERT_TRUE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error, received));
    EXPECT_GE(received, 0);
    close(received);
    ASSERT_TRUE(sendLocalPacket(pair[1], "fd", 1000, error, pair[1]));
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error));
    EXPECT_EQ(error, std::errc::bad_message);

    close(pair[1]);
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error));
    EXPECT_EQ(error, std::errc::connection_reset);
    close(pair[0]);
}

TEST(PacketSockets, RefusedPacketsCloseEveryDescriptorTheyCarried) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    struct Case {
        const char* name;
        std::vector<int> descriptors;
        std::optional<pid_t> sender;
        std::errc refusal;
    };
    const Case cases[] = {
        {"two descriptors in one message", {pipeFds[0], pipeFds[1]}, std::nullopt, std::errc::bad_message},
        {"a descriptor from the wrong sender", {pipeFds[0]}, getpid() + 1, std::errc::permission_denied},
        {"two descriptors from the wrong sender", {pipeFds[0], pipeFds[1]}, getpid() + 1,
         std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        int pair[2];
        std::error_code error;
        ASSERT_TRUE(createPacketSocketPair(pair, error));
        const int before = countOpenDescriptors();
        ASSERT_EQ(sendFd(pair[1], "x", c.descriptors), 1) << c.name;
        std::string packet = "stale";
        int received = 7;
        EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, c.sender, 1000, error, received)) << c.name;
        EXPECT_EQ(error, c.refusal) << c.name;
        EXPECT_EQ(received, -1) << c.name;
        EXPECT_TRUE(packet.empty()) << c.name;
        EXPECT_EQ(countOpenDescriptors(), before) << c.name;

        // One read on its own closes them as well.
        ASSERT_EQ(sendFd(pair[1], "x", c.descriptors), 1) << c.name;
        char buffer[8];
        int held = -1;
        EXPECT_EQ(readLocalMessage(pair[0], buffer, sizeof buffer, c.sender, held, error), -1) << c.name;
        EXPECT_EQ(error, c.refusal) << c.name;
        EXPECT_EQ(held, -1) << c.name;
        EXPECT_EQ(countOpenDescriptors(), before) << c.name;
        close(pair[0]);
        close(pair[1]);
    }

    // An empty packet reads as the end of the stream; a descriptor riding on
    // it is closed too.
    int pair[2];
    std::error_code error;
    ASSERT_TRUE(createPacketSocketPair(pair, error));
    const int before = countOpenDescriptors();
    ASSERT_EQ(sendFd(pair[1], "", {pipeFds[0]}), 0);
    std::string packet;
    int received = 7;
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error, received));
    EXPECT_EQ(error, std::errc::connection_reset);
    EXPECT_EQ(received, -1);
    EXPECT_EQ(countOpenDescriptors(), before);
    close(pair[0]);
    close(pair[1]);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// On a stream: a peer that never reads runs the send into its time limit, a
// peer that has gone is a broken pipe, and a descriptor (0 as well) rides
// with the first bytes.
TEST(StreamSockets, SendFailuresAndADescriptorOfZero) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::error_code error;
    EXPECT_FALSE(sendLocalStream(pair[0], std::string(8 << 20, 'x'), 100, error));
    EXPECT_EQ(error, std::errc::timed_out);
    close(pair[1]);
    EXPECT_FALSE(sendLocalStream(pair[0], "x", 1000, error));
    EXPECT_EQ(error, std::errc::broken_pipe);
    close(pair[0]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // A success leaves no error from an earlier call behind.
    ASSERT_TRUE(sendLocalStream(pair[0], "fd", 1000, error, 0)) << error.message();
    EXPECT_FALSE(error);
    shutdown(pair[0], SHUT_WR);
    std::string bytes;
    int received = -1;
    error = std::make_error_code(std::errc::io_error);
    ASSERT_TRUE(receiveLocalStream(pair[1], bytes, 64, 1000, error, received)) << error.message();
    EXPECT_FALSE(error);
    EXPECT_EQ(bytes, "fd");
    EXPECT_GE(received, 0);
    close(received);
    close(pair[0]);
    close(pair[1]);
}

// A stream longer than the socket holds goes out in pieces; the descriptor
// rides on the first one only.
TEST(StreamSockets, ADescriptorGoesWithTheFirstPieceOfALongStream) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string sent(4 << 20, 'x');
    std::error_code sendError;
    std::thread sender([&] {
        sendLocalStream(pair[0], sent, 10000, sendError, 0);
        shutdown(pair[0], SHUT_WR);
    });
    std::string bytes;
    int received = -1;
    std::error_code error;
    const bool ok = receiveLocalStream(pair[1], bytes, sent.size(), 10000, error, received);
    close(pair[1]);  // a sender still writing stops at once
    sender.join();
    EXPECT_FALSE(sendError) << sendError.message();
    ASSERT_TRUE(ok) << error.message();
    EXPECT_EQ(bytes.size(), sent.size());
    EXPECT_GE(received, 0);
    close(received);
    close(pair[0]);
}

// The same for packets: a full socket runs into the time limit, a gone peer
// resets the connection, and descriptor 0 is passed.
// A reply without a descriptor reports none, and a failed receive leaves
// neither bytes nor a descriptor from an earlier call in the caller's hands.
TEST(StreamSockets, AReceiveReportsExactlyWhatCame) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::error_code error;
    ASSERT_TRUE(sendLocalStream(pair[0], "ab", 1000, error)) << error.message();
    shutdown(pair[0], SHUT_WR);
    std::string bytes;
    int received = 7;
    ASSERT_TRUE(receiveLocalStream(pair[1], bytes, 64, 1000, error, received)) << error.message();
    EXPECT_EQ(bytes, "ab");
    EXPECT_EQ(received, -1);
    close(pair[0]);
    close(pair[1]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    bytes = "stale";
    received = 7;
    EXPECT_FALSE(receiveLocalStream(pair[1], bytes, 64, 50, error, received));
    EXPECT_EQ(error, std::errc::timed_out);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(received, -1);
    close(pair[0]);
    close(pair[1]);
}

// A pair and a send that succeed leave no error from before; a pair that
// cannot be made (no descriptor left) fails with the reason and no ends.
TEST(PacketSockets, APairIsMadeOrFailsWithoutEnds) {
    int pair[2] = {5, 6};
    std::error_code error = std::make_error_code(std::errc::io_error);
    ASSERT_TRUE(createPacketSocketPair(pair, error)) << error.message();
    EXPECT_FALSE(error);
    error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(sendLocalPacket(pair[1], "p", 1000, error)) << error.message();
    EXPECT_FALSE(error);
    close(pair[0]);
    close(pair[1]);

    pair[0] = 5;
    pair[1] = 6;
    bool made = true;
    {
        const orvo_test::ScopedDescriptorLimit none(0);
        ASSERT_TRUE(none.ok());
        made = createPacketSocketPair(pair, error);
    }
    EXPECT_FALSE(made);
    EXPECT_EQ(error, std::errc::too_many_files_open);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(pair[1], -1);
}

// A packet without a descriptor reports none; silence until the deadline
// fails with nothing from an earlier call left in the caller's hands.
TEST(PacketSockets, AReceiveReportsExactlyWhatCame) {
    int pair[2];
    std::error_code error;
    ASSERT_TRUE(createPacketSocketPair(pair, error)) << error.message();
    ASSERT_TRUE(sendLocalPacket(pair[1], "pq", 1000, error)) << error.message();
    std::string packet = "stale";
    int received = 7;
    ASSERT_TRUE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error, received)) << error.message();
    EXPECT_EQ(packet, "pq");
    EXPECT_EQ(received, -1);

    packet = "stale";
    received = 7;
    EXPECT_FALSE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 50, error, received));
    EXPECT_EQ(error, std::errc::timed_out);
    EXPECT_EQ(packet, "");
    EXPECT_EQ(received, -1);
    close(pair[0]);
    close(pair[1]);
}

TEST(PacketSockets, SendFailuresAndADescriptorOfZero) {
    int pair[2];
    std::error_code error;
    ASSERT_TRUE(createPacketSocketPair(pair, error));
    int sent = 0;
    while (sent < 100000 && send(pair[1], "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) ++sent;
    ASSERT_EQ(errno, EAGAIN) << sent;
    EXPECT_FALSE(sendLocalPacket(pair[1], "x", 100, error));
    EXPECT_EQ(error, std::errc::timed_out);
    close(pair[0]);
    EXPECT_FALSE(sendLocalPacket(pair[1], "x", 1000, error));
    EXPECT_EQ(error, std::errc::connection_reset);
    close(pair[1]);

    ASSERT_TRUE(createPacketSocketPair(pair, error));
    ASSERT_TRUE(sendLocalPacket(pair[1], "fd", 1000, error, 0)) << error.message();
    std::string packet;
    int received = -1;
    ASSERT_TRUE(receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error, received)) << error.message();
    EXPECT_EQ(packet, "fd");
    EXPECT_GE(received, 0);
    close(received);
    close(pair[0]);
    close(pair[1]);
}

// A descriptor that arrives as number 0 is a descriptor like any other: one
// is refused where none is wanted, two in one message are refused.
TEST(PacketSockets, ADescriptorReceivedAsZeroCounts) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    for (const std::vector<int>& descriptors : {std::vector<int>{pipeFds[0]}, {pipeFds[0], pipeFds[1]}}) {
        int pair[2];
        std::error_code error;
        ASSERT_TRUE(createPacketSocketPair(pair, error));
        ASSERT_EQ(sendFd(pair[1], "x", descriptors), 1);
        close(0);  // the first descriptor received takes number 0
        std::string packet = "stale";
        int received = 7;
        const bool ok = descriptors.size() == 1
                            ? receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error)
                            : receiveLocalPacket(pair[0], packet, 64, std::nullopt, 1000, error, received);
        const bool zeroClosed = fcntl(0, F_GETFD) < 0;
        ASSERT_EQ(dup2(savedStdin, 0), 0);
        EXPECT_FALSE(ok) << descriptors.size();
        EXPECT_EQ(error, std::errc::bad_message) << descriptors.size();
        EXPECT_TRUE(packet.empty()) << descriptors.size();
        EXPECT_TRUE(zeroClosed) << descriptors.size();
        close(pair[0]);
        close(pair[1]);
    }
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// Ready for what was asked, a hang-up whatever was asked, silence until the
// deadline, and a descriptor that is not open.
TEST(StreamSockets, WaitForDescriptorTellsReadyHungUpSilentAndInvalid) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(50); };
    std::error_code error;
    EXPECT_FALSE(waitForDescriptor(pair[0], POLLIN, soon(), error));
    EXPECT_EQ(error, std::errc::timed_out);
    // A deadline that has come refuses even a descriptor that is ready.
    EXPECT_FALSE(waitForDescriptor(pair[0], POLLOUT, std::chrono::steady_clock::now(), error));
    EXPECT_EQ(error, std::errc::timed_out);
    error.clear();
    EXPECT_TRUE(waitForDescriptor(pair[0], POLLOUT, soon(), error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(waitForDescriptor(pair[0], 0, soon(), error));
    EXPECT_EQ(error, std::errc::timed_out);
    close(pair[1]);
    error.clear();
    EXPECT_TRUE(waitForDescriptor(pair[0], 0, soon(), error));
    EXPECT_FALSE(error);
    close(pair[0]);
    EXPECT_FALSE(waitForDescriptor(100000, POLLIN, soon(), error));
    EXPECT_EQ(error, std::errc::connection_reset);
}

// A reply too long for the limit is refused, and a descriptor that came
// with it is closed rather than kept open in this process.
TEST(StreamSockets, ADescriptorWithAnOversizedReplyIsClosed) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    std::error_code error;
    ASSERT_TRUE(sendLocalStream(pair[0], std::string(100, 'x'), 1000, error, pipeFds[1])) << error.message();
    close(pipeFds[1]);
    shutdown(pair[0], SHUT_WR);
    std::string bytes;
    int received = -1;
    EXPECT_FALSE(receiveLocalStream(pair[1], bytes, 8, 1000, error, received));
    EXPECT_EQ(error, std::errc::message_size);
    EXPECT_EQ(received, -1);
    close(pair[0]);
    close(pair[1]);
    // No copy of the write end is left anywhere: the read end is at its end.
    pollfd entry{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 1);
    EXPECT_TRUE(entry.revents & POLLHUP);
    close(pipeFds[0]);
}

// One message read as it is: its length, no descriptor and no error left
// from before; a socket with nothing to read gives -1 and the reason.
TEST(StreamSockets, ReadLocalMessageGivesTheCountOrMinusOne) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    char buffer[8];
    int held = -1;
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(readLocalMessage(pair[1], buffer, sizeof buffer, std::nullopt, held, error), -1);
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
    ASSERT_EQ(write(pair[0], "abc", 3), 3);
    EXPECT_EQ(readLocalMessage(pair[1], buffer, sizeof buffer, std::nullopt, held, error), 3);
    EXPECT_FALSE(error);
    EXPECT_EQ(held, -1);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    close(pair[0]);
    close(pair[1]);
}

// A signal that interrupts the wait does not end it: the wait goes on and
// sees the descriptor become ready.
TEST(StreamSockets, ASignalDuringTheWaitKeepsWaiting) {
    orvo_test::SleepInterrupter interrupter;
    ASSERT_TRUE(interrupter.installed());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<pid_t> waiterTid{0};
    bool ready = false;
    std::error_code error;
    std::thread waiter([&] {
        waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
        ready = waitForDescriptor(pair[1], POLLIN, std::chrono::steady_clock::now() + std::chrono::seconds(20), error);
    });
    // Nothing blocks between publishing the id and the poll, so a sleeping
    // waiter is inside the poll and the signal interrupts it.
    EXPECT_TRUE(interrupter.interrupt(waiterTid));
    EXPECT_EQ(write(pair[0], "x", 1), 1);
    waiter.join();
    EXPECT_TRUE(ready) << error.message();
    close(pair[0]);
    close(pair[1]);
}

// Both ends of a socket pair are this process: each of uid and pid must
// match on its own, and a pid is checked only when one is asked for.
TEST(PeerCredentials, UidAndPidMustEachMatch) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Case {
        uid_t uid;
        std::optional<pid_t> pid;
        bool accepted;
    } cases[] = {
        {geteuid(), std::nullopt, true},
        {geteuid(), getpid(), true},
        {geteuid() + 1, std::nullopt, false},
        {geteuid() + 1, getpid(), false},
        {geteuid(), getpid() + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkPeerCredentials(pair[0], c.uid, c.pid), c.accepted) << c.uid << " " << c.pid.value_or(-1);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    EXPECT_FALSE(checkPeerCredentials(pipeFds[0], geteuid(), std::nullopt));  // not a socket
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(pair[0]);
    close(pair[1]);
}

// A peer whose group differs from its user: only the user counts.
TEST(PeerCredentials, TheUserIsCheckedNotTheGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    auto uid = orvo_test::ensureTestUser();
    if (!uid) GTEST_SKIP() << "no test user";
    std::error_code error;
    auto context = makeUserProcessContext(*uid, error);
    ASSERT_TRUE(context) << error.message();
    context->gid = *uid + 1;
    int pair[2] = {-1, -1};
    // A socket pair records who created it.
    runUserThread(*context, [&] { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0); });
    EXPECT_TRUE(checkPeerCredentials(pair[0], *uid, std::nullopt));
    EXPECT_FALSE(checkPeerCredentials(pair[0], *uid + 1, std::nullopt));
    EXPECT_FALSE(checkPeerCredentials(pair[0], 0, std::nullopt));
    close(pair[0]);
    close(pair[1]);
}

// Run inside a pid namespace of its own: the peer, made outside it, shows no
// pid there. Exits 0 when the peer is refused, 1 when it passes, 2 when it
// cannot be set up so.
int checkPeerFromInsideANewPidNamespace(int socket) {
    if (::unshare(CLONE_NEWPID) != 0) return 2;
    const pid_t inner = ::fork();
    if (inner < 0) return 2;
    if (inner == 0) {
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid != 0)
            ::_exit(2);
        ::_exit(checkPeerCredentials(socket, geteuid(), std::nullopt) ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
}

TEST(PeerCredentials, APeerWithoutAPidIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root";
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(checkPeerCredentials(pair[1], geteuid(), std::nullopt));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(checkPeerFromInsideANewPidNamespace(pair[1]));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    close(pair[0]);
    close(pair[1]);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no pid namespace of our own";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer with pid 0 was taken";
}

TEST(ProcessSelf, ExecutableAndAge) {
    auto path = executablePath();
    EXPECT_EQ(path.filename(), "orvo_platform_tests");
    EXPECT_EQ(executableDirectory(), path.parent_path());
    EXPECT_LT(readOwnProcessStat(), 600u);
}

// The link is read into a buffer that grows: a copy of this program deep
// enough to outgrow the first two still finds its own name and folder.
TEST(ProcessSelf, AnExecutableOnALongPathIsFoundWhole) {
    orvo_test::TempDir dir;
    std::filesystem::path folder = dir.path();
    while (folder.native().size() < 600) folder /= std::string(100, 'd');
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "orvo_platform_tests";
    std::filesystem::copy_file(executablePath(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // The copy runs that one test whatever shard this program is.
    orvo_test::ProcessOptions options;
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
        options.environment[name] = std::nullopt;
    }
    const auto result = orvo_test::runProcess(
        {copy.string(), "--gtest_filter=ProcessSelf.ExecutableAndAge", "--gtest_color=no", "--gtest_brief=0"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("[       OK ] ProcessSelf.ExecutableAndAge"), std::string::npos) << result.out;
}

}  // namespace
