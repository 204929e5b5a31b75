// The bus handshake's limit against a private dbus-daemon, and against a
// socket that never answers.

#include "platform/desktop_access/bus_handshake.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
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

}  // namespace
}  // namespace platform::detail
