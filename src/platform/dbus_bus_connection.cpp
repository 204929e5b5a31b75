#include "platform/dbus_bus_connection.h"

namespace platform {

GDBusConnection* openPrivateBusConnection(GBusType type, GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, error);
    if (address == nullptr) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    g_free(address);
    if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

GDBusConnection* openBusConnection(GBusType type, GError** error) {
    GDBusConnection* connection = g_bus_get_sync(type, nullptr, error);
    if (connection != nullptr && g_dbus_connection_is_closed(connection)) {
        g_object_unref(connection);
        return openPrivateBusConnection(type, error);
    }
    // The shared connection would otherwise end the whole program when the
    // bus goes away; here a lost bus only means asking again later.
    if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

}  // namespace platform
