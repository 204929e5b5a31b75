#include "server_core/foundation/environment/logind_dbus_linux.h"

#include <cerrno>

#include "utils/log/log_line.h"

namespace support::system {

namespace {

constexpr const char* kTag = "System.Logind";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 1000;

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

std::string remoteErrorName(const GError* error) {
    if (error == nullptr) return {};
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    int code() const { return error ? error->code : 0; }
};

GVariant* rawCall(GDBusConnection* bus, const char* objectPath, const char* interface, const char* method,
                  GVariant* parameters, const char* replyType, GError** error) {
    return g_dbus_connection_call_sync(bus, kLogindName, objectPath, interface, method, parameters,
                                       replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kCallTimeoutMs, nullptr, error);
}

bool sameSession(const LogindSession& a, const LogindSession& b) {
    return a.id == b.id && a.uid == b.uid && a.seat == b.seat && a.timestampMonotonic == b.timestampMonotonic &&
           a.sessionClass == b.sessionClass && a.type == b.type;
}

template <typename T>
std::optional<T> lookup(GVariant* dictionary, const char* key, const char* format);

template <>
std::optional<bool> lookup<bool>(GVariant* dictionary, const char* key, const char* format) {
    gboolean value = FALSE;
    if (!g_variant_lookup(dictionary, key, format, &value)) return std::nullopt;
    return value != FALSE;
}
template <>
std::optional<std::string> lookup<std::string>(GVariant* dictionary, const char* key, const char* format) {
    const gchar* value = nullptr;
    if (!g_variant_lookup(dictionary, key, format, &value)) return std::nullopt;
    return std::string(value);
}
template <>
std::optional<uint32_t> lookup<uint32_t>(GVariant* dictionary, const char* key, const char* format) {
    guint32 value = 0;
    if (!g_variant_lookup(dictionary, key, format, &value)) return std::nullopt;
    return value;
}
template <>
std::optional<uint64_t> lookup<uint64_t>(GVariant* dictionary, const char* key, const char* format) {
    guint64 value = 0;
    if (!g_variant_lookup(dictionary, key, format, &value)) return std::nullopt;
    return value;
}

}  // namespace

BusHandle openSystemBus() {
    ErrorHolder failure;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure.error);
    if (address == nullptr) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "session_bus result=failed stage=address code=" << failure.code();
        return nullptr;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure.error);
    g_free(address);
    if (connection == nullptr) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "session_bus result=failed stage=connect code=" << failure.code();
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return BusHandle(connection);
}

VariantHandle callLogind(GDBusConnection* bus, const char* objectPath, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType, std::error_code& error) {
    ErrorHolder failure;
    GVariant* reply = rawCall(bus, objectPath, interface, method, parameters, replyType, &failure.error);
    if (reply != nullptr) return VariantHandle(reply);
    error = generic(remoteErrorName(failure.error) == "org.freedesktop.login1.NoSuchSeat" ? ENOENT : EIO);
    ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
        << "session_query result=failed method=" << method << " code=" << failure.code();
    return nullptr;
}

VariantHandle getAllProperties(GDBusConnection* bus, const char* objectPath, const char* interface,
                               std::error_code& error) {
    VariantHandle reply = callLogind(bus, objectPath, "org.freedesktop.DBus.Properties", "GetAll",
                                     g_variant_new("(s)", interface), "(a{sv})", error);
    if (!reply) return nullptr;
    return VariantHandle(g_variant_get_child_value(reply.get(), 0));
}

std::optional<std::vector<LogindSessionListing>> listLogindSessions(GDBusConnection* bus, std::error_code& error) {
    error.assign(0, std::system_category());
    VariantHandle reply =
        callLogind(bus, kLogindManagerPath, kLogindManagerInterface, "ListSessions", nullptr, "(a(susso))", error);
    if (!reply) return std::nullopt;
    std::vector<LogindSessionListing> sessions;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(susso))", &iter);
    const gchar* id = nullptr;
    guint32 uid = 0;
    const gchar* user = nullptr;
    const gchar* seat = nullptr;
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "(&su&s&s&o)", &id, &uid, &user, &seat, &path)) {
        sessions.push_back({id, uid, user, seat, path});
    }
    g_variant_iter_free(iter);
    return sessions;
}

std::optional<LogindSession> readLogindSession(GDBusConnection* bus, const std::string& path, std::error_code& error) {
    error.assign(0, std::system_category());
    VariantHandle properties = getAllProperties(bus, path.c_str(), kSessionInterface, error);
    if (!properties) return std::nullopt;
    GVariant* dictionary = properties.get();
    const auto id = lookup<std::string>(dictionary, "Id", "&s");
    const auto sessionClass = lookup<std::string>(dictionary, "Class", "&s");
    const auto type = lookup<std::string>(dictionary, "Type", "&s");
    const auto remote = lookup<bool>(dictionary, "Remote", "b");
    if (!id || !sessionClass || !type || !remote) {
        error = generic(EPROTO);
        return std::nullopt;
    }
    LogindSession session;
    session.id = *id;
    session.sessionClass = *sessionClass;
    session.type = *type;
    session.remote = *remote;
    const gchar* seatId = nullptr;
    const gchar* seatPath = nullptr;
    if (g_variant_lookup(dictionary, "Seat", "(&s&o)", &seatId, &seatPath)) {
        session.seat = LogindSeatRef{seatId, seatPath};
    }
    session.active = lookup<bool>(dictionary, "Active", "b");
    session.state = lookup<std::string>(dictionary, "State", "&s");
    session.lockedHint = lookup<bool>(dictionary, "LockedHint", "b");
    guint32 uid = 0;
    const gchar* userPath = nullptr;
    if (g_variant_lookup(dictionary, "User", "(u&o)", &uid, &userPath)) session.uid = uid;
    session.display = lookup<std::string>(dictionary, "Display", "&s");
    session.leader = lookup<uint32_t>(dictionary, "Leader", "u");
    session.timestampMonotonic = lookup<uint64_t>(dictionary, "TimestampMonotonic", "t");
    session.audit = lookup<uint32_t>(dictionary, "Audit", "u");
    return session;
}

bool isLocalGraphicalSession(const LogindSession& session) {
    return !session.remote && (session.type == "x11" || session.type == "wayland");
}

std::optional<std::error_code> checkProcessSession(GDBusConnection* bus, const LogindSession& expected, int pid,
                                                   uint32_t uid) {
    if (pid <= 0 || !expected.uid || *expected.uid != uid) return generic(EACCES);
    ErrorHolder failure;
    GVariant* raw = rawCall(bus, kLogindManagerPath, kLogindManagerInterface, "GetSessionByPID",
                            g_variant_new("(u)", static_cast<guint32>(pid)), "(o)", &failure.error);
    if (raw == nullptr) {
        if (remoteErrorName(failure.error) == "org.freedesktop.login1.NoSessionForPID") return std::nullopt;
        return generic(EIO);
    }
    VariantHandle reply(raw);
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    std::error_code error;
    const auto session = readLogindSession(bus, path, error);
    if (!session) return error;
    if (!sameSession(*session, expected)) return generic(EACCES);
    return std::error_code(0, std::system_category());
}

std::error_code verifyProcessInSession(GDBusConnection* bus, const LogindSession& expected, int pid, uint32_t uid) {
    if (auto decided = checkProcessSession(bus, expected, pid, uid)) return *decided;
    std::error_code error;
    const auto sessions = listLogindSessions(bus, error);
    if (!sessions) return error;
    if (sessions->empty()) return generic(EACCES);
    bool matched = false;
    for (const LogindSessionListing& listing : *sessions) {
        if (listing.uid != uid) continue;
        const auto session = readLogindSession(bus, listing.path, error);
        if (!session) return error;
        if (session->remote || !isLocalGraphicalSession(*session) || session->state == "closing") continue;
        if (matched || !sameSession(*session, expected)) return generic(EACCES);
        matched = true;
    }
    return matched ? std::error_code(0, std::system_category()) : generic(EACCES);
}

std::optional<std::string> getSessionPath(GDBusConnection* bus, const std::string& sessionId, std::error_code& error) {
    VariantHandle reply = callLogind(bus, kLogindManagerPath, kLogindManagerInterface, "GetSession",
                                     g_variant_new("(s)", sessionId.c_str()), "(o)", error);
    if (!reply) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return std::string(path);
}

}  // namespace support::system
