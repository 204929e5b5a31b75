#include "platform/desktop_access/bus_handshake.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::detail {

// Not a time-out on the socket: that one also binds the reads the
// connection starts in the background during the handshake, and such a read
// then fails once the bus has been silent for `limit`, closing a connection
// that had just been made.
GDBusConnection* openBusConnectionWithin(GIOStream* stream, std::chrono::milliseconds limit, GError** error) {
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), g_object_unref);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread timer([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancellable.get());
    });
    GDBusConnection* connection =
        g_dbus_connection_new_sync(stream, nullptr,
                                   static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, cancellable.get(), error);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    timer.join();
    return connection;
}

}  // namespace platform::detail
