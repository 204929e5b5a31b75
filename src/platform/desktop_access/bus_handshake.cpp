#include "platform/desktop_access/bus_handshake.h"

#include <sys/socket.h>

#include <atomic>
#include <memory>

#include "utils/thread_runtime/timer.h"

namespace platform::detail {

// Not a time-out on the socket: that one also binds the reads the
// connection starts in the background during the handshake, and such a read
// then fails once the bus has been silent for `limit`, closing a connection
// that had just been made.
GDBusConnection* openBusConnectionWithin(GIOStream* stream, std::chrono::milliseconds limit, GError** error) {
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), g_object_unref);
    // GDBus sends Hello without the cancellable (and waits for its answer
    // for 25 seconds), so a bus that is late with it is cut off at the
    // socket: shutting it down ends the pending call, and unlike closing it,
    // leaves the descriptor to its owner.
    const int fd = G_IS_SOCKET_CONNECTION(stream)
                       ? g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)))
                       : -1;
    std::atomic<bool> late{false};
    utils::Timer timer(limit.count(), 0);
    timer.start([&](utils::Timer&) {
        late = true;
        g_cancellable_cancel(cancellable.get());
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    });
    GError* failure = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_sync(stream, nullptr,
                                   static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, cancellable.get(), &failure);
    // Waits for a cancel already under way: `late` is settled from here on.
    timer.stop();
    if (late) {
        // Also when the handshake ended just as the limit passed: the socket
        // may already be shut down under the connection.
        if (connection) g_object_unref(connection);
        connection = nullptr;
        g_clear_error(&failure);
        g_set_error_literal(&failure, G_IO_ERROR, G_IO_ERROR_CANCELLED, "bus handshake took too long");
    }
    if (failure) g_propagate_error(error, failure);
    return connection;
}

}  // namespace platform::detail
