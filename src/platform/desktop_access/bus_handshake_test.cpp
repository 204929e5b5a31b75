// The bus handshake's limit against a private dbus-daemon, and against a
// socket that never answers.

#include "platform/desktop_access/bus_handshake.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace platform::detail {
namespace {

using namespace std::chrono_literals;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection on the socket at `path`, opened within `limit`; `error`
// receives the failure.
Connection open(const std::string& path, std::chrono::milliseconds limit, GError** error) {
    const int fd = connectTo(path);
    if (fd < 0) return nullptr;
    std::unique_ptr<GSocket, ObjectUnref> socket(g_socket_new_from_fd(fd, nullptr));
    std::unique_ptr<GSocketConnection, ObjectUnref> stream(g_socket_connection_factory_create_connection(socket.get()));
    return Connection(openBusConnectionWithin(G_IO_STREAM(stream.get()), limit, error));
}

// The limit binds the handshake only: connections left silent for longer
// than it stay open and answer. (A limit set on the socket instead closed
// some of them once the bus had been silent for that long.)
TEST(BusHandshakeTest, ConnectionsLeftSilentPastTheLimitStayOpenAndAnswer) {
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
    ASSERT_TRUE(bus.ok()) << bus.error();
    constexpr std::string_view kPrefix = "unix:path=";
    const std::string& address = bus.address();
    ASSERT_TRUE(address.starts_with(kPrefix)) << address;
    const std::string path = address.substr(kPrefix.size(), address.find(',') - kPrefix.size());
    constexpr auto kLimit = 200ms;
    std::vector<Connection> connections;
    for (int i = 0; i < 8; ++i) {
        GError* error = nullptr;
        connections.push_back(open(path, kLimit, &error));
        ASSERT_TRUE(connections.back()) << (error ? error->message : "no socket");
        g_dbus_connection_set_exit_on_close(connections.back().get(), FALSE);
    }
    const auto anyClosed = [&] {
        return std::any_of(connections.begin(), connections.end(),
                           [](const Connection& c) { return g_dbus_connection_is_closed(c.get()); });
    };
    EXPECT_FALSE(orvo_test::waitFor(anyClosed, 3 * kLimit));
    for (const Connection& connection : connections) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        EXPECT_NE(reply, nullptr) << (error ? error->message : "");
        if (reply) g_variant_unref(reply);
        g_clear_error(&error);
    }
}

// A bus on the other end of a socket pair that authenticates any client and
// then reads everything it is sent (Hello among it) without ever answering.
class AuthenticatingSilentBus {
public:
    explicit AuthenticatingSilentBus(int fd) : fd_(fd), thread_([this] { serve(); }) {}
    ~AuthenticatingSilentBus() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    bool begun() const { return begun_; }
    bool hungUp() const { return hungUp_; }

private:
    void serve() {
        std::string line;
        char c = 0;
        while (::read(fd_, &c, 1) == 1) {
            if (begun_) continue;
            if (c == '\0') continue;
            line += c;
            if (!line.ends_with("\r\n")) continue;
            std::string_view reply;
            if (line == "AUTH\r\n") {
                reply = "REJECTED EXTERNAL\r\n";
            } else if (line.starts_with("AUTH ") || line.starts_with("DATA")) {
                reply = "OK 0123456789abcdef0123456789abcdef\r\n";
            } else if (line.starts_with("NEGOTIATE_UNIX_FD")) {
                reply = "AGREE_UNIX_FD\r\n";
            } else if (line.starts_with("BEGIN")) {
                begun_ = true;
            } else {
                reply = "ERROR\r\n";
            }
            line.clear();
            if (!reply.empty() && ::write(fd_, reply.data(), reply.size()) != ssize_t(reply.size())) break;
        }
        hungUp_ = true;
    }

    const int fd_;
    std::atomic<bool> begun_{false};
    std::atomic<bool> hungUp_{false};
    std::thread thread_;
};

// Whether any descriptor of this process is the socket with inode `inode`.
bool socketOpen(ino_t inode) {
    const std::string name = "socket:[" + std::to_string(inode) + "]";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == name) return true;
    }
    return false;
}

// Opens a connection within `limit` over `fd`, whose peer never answers
// Hello, and returns how long giving up took; the error is left in `error`.
std::chrono::steady_clock::duration giveUpOver(int fd, std::chrono::milliseconds limit, GError** error) {
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<GSocket, ObjectUnref> socket(g_socket_new_from_fd(fd, nullptr));
    EXPECT_TRUE(socket);
    if (!socket) return {};
    std::unique_ptr<GSocketConnection, ObjectUnref> stream(g_socket_connection_factory_create_connection(socket.get()));
    const Connection connection(openBusConnectionWithin(G_IO_STREAM(stream.get()), limit, error));
    EXPECT_FALSE(connection);
    return std::chrono::steady_clock::now() - started;
}

// GDBus sends Hello without the cancellable and would wait 25 seconds for
// the answer: the limit still holds (a tenfold limit, the control in the same
// run, takes clearly longer), and the given-up connection lets its socket go.
TEST(BusHandshakeTest, ABusThatAuthenticatesButNeverAnswersHelloIsGivenUpAtTheLimit) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    AuthenticatingSilentBus bus(pair[1]);
    struct stat status {};
    ASSERT_EQ(::fstat(pair[0], &status), 0);
    GError* error = nullptr;
    const auto took = giveUpOver(pair[0], 200ms, &error);
    EXPECT_TRUE(bus.begun()) << "the handshake did not get as far as Hello";
    {
        int control[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control), 0);
        AuthenticatingSilentBus slowerBus(control[1]);
        GError* controlError = nullptr;
        const auto controlTook = giveUpOver(control[0], 2000ms, &controlError);
        g_clear_error(&controlError);
        EXPECT_LT(took * 2, controlTook) << "given up at GDBus's own time, not at the limit";
    }
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
    g_clear_error(&error);
    EXPECT_TRUE(orvo_test::waitFor([&] { return bus.hungUp(); }, 5s));
    // The given-up connection announces its closing on this thread's main
    // context, and may hold on to its stream until then.
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return !socketOpen(status.st_ino);
        },
        5s));
}

// A bus on the other end of a socket pair that authenticates any client,
// reads its Hello and answers it `delay` after it came.
class LateAnsweringBus {
public:
    LateAnsweringBus(int fd, std::chrono::milliseconds delay) : fd_(fd), delay_(delay), thread_([this] { serve(); }) {}
    ~LateAnsweringBus() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    bool readExactly(void* data, std::size_t size) {
        auto* bytes = static_cast<char*>(data);
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(fd_, bytes + done, size - done);
            if (got <= 0) return false;
            done += std::size_t(got);
        }
        return true;
    }
    bool authenticate() {
        std::string line;
        char c = 0;
        while (readExactly(&c, 1)) {
            if (c == '\0') continue;
            line += c;
            if (!line.ends_with("\r\n")) continue;
            if (line.starts_with("BEGIN")) return true;
            // No credentials pass over a stream that is not a socket one.
            const std::string_view reply = line == "AUTH\r\n"              ? "REJECTED EXTERNAL ANONYMOUS\r\n"
                                           : line.starts_with("NEGOTIATE") ? "AGREE_UNIX_FD\r\n"
                                           : line.starts_with("AUTH ") || line.starts_with("DATA")
                                               ? "OK 0123456789abcdef0123456789abcdef\r\n"
                                               : "ERROR\r\n";
            line.clear();
            if (::write(fd_, reply.data(), reply.size()) != ssize_t(reply.size())) return false;
        }
        return false;
    }
    // The serial of the next message, read whole (little-endian only).
    bool readMessage(std::uint32_t& serial) {
        std::uint8_t head[16];
        if (!readExactly(head, sizeof head) || head[0] != 'l') return false;
        std::uint32_t bodySize = 0;
        std::uint32_t fieldsSize = 0;
        std::memcpy(&bodySize, head + 4, 4);
        std::memcpy(&serial, head + 8, 4);
        std::memcpy(&fieldsSize, head + 12, 4);
        std::vector<char> rest((fieldsSize + 7) / 8 * 8 + bodySize);
        return readExactly(rest.data(), rest.size());
    }
    void serve() {
        std::uint32_t helloSerial = 0;
        if (!authenticate() || !readMessage(helloSerial)) return;
        std::this_thread::sleep_for(delay_);  // a slow bus, not a wait of the test's
        // A method return (serial 1) to `helloSerial` with the unique name ":1.1".
        std::uint8_t reply[] = {'l', 2, 0, 1, 9, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0,                  //
                                5, 1, 'u', 0, 0, 0, 0, 0, 8, 1, 'g', 0, 1, 's', 0, 0,               //
                                4, 0, 0, 0, ':', '1', '.', '1', 0};
        std::memcpy(reply + 20, &helloSerial, 4);
        if (::write(fd_, reply, sizeof reply) != ssize_t(sizeof reply)) return;
        char ignored[256];
        while (::read(fd_, ignored, sizeof ignored) > 0) {
        }
    }

    const int fd_;
    const std::chrono::milliseconds delay_;
    std::thread thread_;
};

// A handshake that ends just after the limit has passed is given up all the
// same, and the connection it made is let go, not handed back. The stream is
// no socket connection here, so the limit cancels without cutting the socket
// and the late answer still completes the handshake. A timer that fires late
// under load makes the first delays pass in time; the longest is well past.
TEST(BusHandshakeTest, AHandshakeThatEndsPastTheLimitHandsBackNoConnection) {
    constexpr auto kLimit = 100ms;
    const auto handshake = [&](std::chrono::milliseconds delay, GError** error) -> GDBusConnection* {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
        LateAnsweringBus bus(pair[1], delay);
        std::unique_ptr<GSocket, ObjectUnref> socket(g_socket_new_from_fd(pair[0], nullptr));
        std::unique_ptr<GSocketConnection, ObjectUnref> connection(
            g_socket_connection_factory_create_connection(socket.get()));
        // Filters over the socket's streams: GDBus takes the socket's own
        // streams for those of a socket and then reaches for the socket.
        std::unique_ptr<GInputStream, ObjectUnref> input(
            G_INPUT_STREAM(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())))));
        std::unique_ptr<GOutputStream, ObjectUnref> output(
            G_OUTPUT_STREAM(g_data_output_stream_new(g_io_stream_get_output_stream(G_IO_STREAM(connection.get())))));
        std::unique_ptr<GIOStream, ObjectUnref> stream(g_simple_io_stream_new(input.get(), output.get()));
        return openBusConnectionWithin(stream.get(), kLimit, error);
    };
    {
        GError* error = nullptr;
        const Connection inTime(handshake(0ms, &error));
        ASSERT_TRUE(inTime) << "the bus's answer is not understood: " << (error ? error->message : "");
        g_dbus_connection_set_exit_on_close(inTime.get(), FALSE);
        EXPECT_STREQ(g_dbus_connection_get_unique_name(inTime.get()), ":1.1");
    }
    bool givenUp = false;
    for (auto delay = 2 * kLimit; !givenUp && delay <= 16 * kLimit; delay *= 2) {
        GError* error = nullptr;
        GDBusConnection* connection = handshake(delay, &error);
        givenUp = error != nullptr;
        if (!givenUp) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            g_object_unref(connection);
            continue;
        }
        EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
        EXPECT_EQ(connection, nullptr) << "a released connection handed back with the error";
        g_clear_error(&error);
    }
    EXPECT_TRUE(givenUp) << "no handshake outlasted the limit";
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(BusHandshakeTest, ABusThatNeverAnswersIsGivenUpAtTheLimit) {
    orvo_test::TempDir dir("orvo-bus-handshake-");
    const std::string path = (dir.path() / "silent").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    GError* error = nullptr;
    const Connection connection = open(path, 200ms, &error);
    EXPECT_FALSE(connection);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
    g_clear_error(&error);
    ::close(listener);
}

// A server started with its standard input closed may get the bus socket as
// descriptor 0: that one is cut off at the limit too.
TEST(BusHandshakeTest, ASocketOnDescriptorZeroIsCutOffAtTheLimitToo) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(::dup2(pair[0], 0), 0);
    ::close(pair[0]);
    struct stat status {};
    ASSERT_EQ(::fstat(0, &status), 0);
    GError* error = nullptr;
    {
        AuthenticatingSilentBus bus(pair[1]);
        std::atomic<bool> done{false};
        std::thread opener([&] {
            giveUpOver(0, 200ms, &error);
            done = true;
        });
        const bool ended = orvo_test::waitFor([&] { return done.load(); }, 10s);
        if (!ended) ::shutdown(pair[1], SHUT_RDWR);  // lets a handshake that ignored the limit end
        opener.join();
        EXPECT_TRUE(ended) << "the handshake outlasted its limit";
    }
    EXPECT_NE(error, nullptr);
    if (error != nullptr) {
        EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
        g_clear_error(&error);
    }
    // Standard input comes back only once the given-up connection has let
    // descriptor 0 go.
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return !socketOpen(status.st_ino);
        },
        5s));
    EXPECT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
}

// A stream that is no socket connection cannot be shut down underneath:
// the handshake is ended through its cancellable alone.
TEST(BusHandshakeTest, AStreamThatIsNoSocketConnectionIsGivenUpAtTheLimitToo) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::unique_ptr<GSocket, ObjectUnref> socket(g_socket_new_from_fd(pair[0], nullptr));
    ASSERT_TRUE(socket);
    std::unique_ptr<GSocketConnection, ObjectUnref> connection(
        g_socket_connection_factory_create_connection(socket.get()));
    std::unique_ptr<GIOStream, ObjectUnref> plain(
        g_simple_io_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())),
                               g_io_stream_get_output_stream(G_IO_STREAM(connection.get()))));
    ASSERT_FALSE(G_IS_SOCKET_CONNECTION(plain.get()));
    std::atomic<bool> done{false};
    GError* error = nullptr;
    Connection bus;
    std::thread opener([&] {
        bus.reset(openBusConnectionWithin(plain.get(), 200ms, &error));
        done = true;
    });
    const bool ended = orvo_test::waitFor([&] { return done.load(); }, 20s);
    if (!ended) ::shutdown(pair[1], SHUT_RDWR);  // lets a handshake that ignored the limit end
    opener.join();
    EXPECT_TRUE(ended) << "the handshake outlasted its limit";
    EXPECT_FALSE(bus);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
    g_clear_error(&error);
    ::close(pair[1]);
}

}  // namespace
}  // namespace platform::detail
