/*
 * Asks systemd-logind over the system D-Bus to lock a graphical user session, and refuses unless
 * that session passes a strict set of checks. One entry point takes a session id with its creation
 * time; the other works out the session of the calling process. Both open a connection, resolve an
 * object path through the logind manager and pass it to lockEligibleSession, which re-reads the
 * session and its seat before sending Lock. Failures travel as generic errno codes through a
 * shared result argument, and an empty handle or string tells the caller to return that code.
 */
#include "platform/logind_session.h"

#include "platform/dbus_bus_connection.h"

#include "utils/string/string_utils.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kSeatInterface = "org.freedesktop.login1.Seat";
// Limits each call, not the whole operation: lockLogindSession makes up to four calls in a row, so
// those alone can block for about 4 seconds.
constexpr int kCallTimeoutMs = 1000;

// unique_ptr skips its deleter for a null pointer, so none of these three deleters has to test for
// null before calling into GLib.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;

std::error_code code(int value) { return std::error_code(value, std::generic_category()); }

// Reduces a GLib error to the few codes callers can act on: EACCES for a bus refusal, ESRCH for an
// unknown session, EIO for the rest. A null error also gives EIO, so a failure never turns into a
// success code.
std::error_code logindErrorCode(const GError* error) {
    if (error == nullptr) return code(EIO);
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) return code(EACCES);
    if (g_dbus_error_is_remote_error(error)) {
        // GLib returns a newly allocated string here, so it is copied and then released with
        // g_free.
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string remote = name ? name : "";
        g_free(name);
        if (remote == "org.freedesktop.login1.NoSuchSession" || remote == "org.freedesktop.login1.NoSessionForPID")
            return code(ESRCH);
    }
    return code(EIO);
}

// Kept apart from logindErrorCode because ESRCH also covers NoSuchSession, while
// lockCurrentLogindSession may fall back to another lookup only when the process belongs to no
// session.
bool isNoSessionForPid(const GError* error) {
    if (error == nullptr || !g_dbus_error_is_remote_error(error)) return false;
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool matches = name && std::string(name) == "org.freedesktop.login1.NoSessionForPID";
    g_free(name);
    return matches;
}

// A private connection so that nothing is shared with other users of the
// process's system bus, and it is gone when the operation ends.
Connection openSystemBusConnection(std::error_code& result) {
    GError* raw = nullptr;
    GDBusConnection* connection = openPrivateBusConnection(G_BUS_TYPE_SYSTEM, &raw);
    if (connection == nullptr) {
        Error error(raw);
        result = logindErrorCode(error.get());
        return nullptr;
    }
    return Connection(connection);
}

// Sends one call; `parameters` is consumed (floating reference).
Variant callLogindMethod(GDBusConnection* connection, const char* path, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType, std::error_code& result,
                         bool* noSessionForPid = nullptr) {
    GError* raw = nullptr;
    // GLib checks the reply against replyType and reports a mismatch as an error, so callers can
    // unpack a non-null reply without checking its shape again. The no-auto-start flag keeps the
    // call from launching the service when it is not running.
    GVariant* reply = g_dbus_connection_call_sync(connection, kLogindName, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
    if (reply == nullptr) {
        Error error(raw);
        result = logindErrorCode(error.get());
        // Written only on failure; after a success the flag keeps its earlier value, so callers
        // must initialise it and look at it only when the reply is null.
        if (noSessionForPid) *noSessionForPid = isNoSessionForPid(error.get());
        return nullptr;
    }
    result.clear();
    return Variant(reply);
}

// Fetches all properties in one GetAll call, so the values checked together come from a single
// reply.
Variant getLogindProperties(GDBusConnection* connection, const char* path, const char* interface,
                            std::error_code& result) {
    Variant reply = callLogindMethod(connection, path, "org.freedesktop.DBus.Properties", "GetAll",
                                     g_variant_new("(s)", interface), "(a{sv})", result);
    if (!reply) return nullptr;
    // The child carries its own reference and stays valid after the enclosing reply is released on
    // return.
    return Variant(g_variant_get_child_value(reply.get(), 0));
}

// A missing property and one of another type both yield nullopt, since the lookup returns null in
// either case. The text is copied because the pointer belongs to the variant released here.
std::optional<std::string> lookupString(GVariant* properties, const char* name) {
    Variant value(g_variant_lookup_value(properties, name, G_VARIANT_TYPE_STRING));
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<bool> lookupBool(GVariant* properties, const char* name) {
    Variant value(g_variant_lookup_value(properties, name, G_VARIANT_TYPE_BOOLEAN));
    if (!value) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

bool isGraphicalType(const std::string& type) { return type == "wayland" || type == "x11"; }

// Last gate for every path that locks. An expectedCreationTime of 0 skips the time comparison, and
// an absent or empty sessionId skips the id comparison; all other conditions always apply.
std::error_code lockEligibleSession(GDBusConnection* connection, const std::string& sessionPath,
                                    const std::optional<std::string>& sessionId, std::uint64_t expectedCreationTime) {
    std::error_code result;
    Variant properties = getLogindProperties(connection, sessionPath.c_str(), kSessionInterface, result);
    if (!properties) return result;

    auto id = lookupString(properties.get(), "Id");
    auto sessionClass = lookupString(properties.get(), "Class");
    auto type = lookupString(properties.get(), "Type");
    auto remote = lookupBool(properties.get(), "Remote");
    auto active = lookupBool(properties.get(), "Active");
    Variant user(g_variant_lookup_value(properties.get(), "User", G_VARIANT_TYPE("(uo)")));
    Variant created(g_variant_lookup_value(properties.get(), "TimestampMonotonic", G_VARIANT_TYPE_UINT64));
    Variant seat(g_variant_lookup_value(properties.get(), "Seat", G_VARIANT_TYPE("(so)")));
    // An incomplete property set is a protocol error rather than a refusal, and it must be caught
    // here because the code below dereferences these values.
    if (!id || !sessionClass || !type || !remote || !active || !user || !created || !seat) return code(EPROTO);

    guint32 uid = 0;
    const gchar* userPath = nullptr;
    g_variant_get(user.get(), "(u&o)", &uid, &userPath);
    const gchar* seatId = nullptr;
    const gchar* seatPath = nullptr;
    // The & formats borrow pointers into the variant, so seat has to outlive the later use of
    // seatPath.
    g_variant_get(seat.get(), "(&s&o)", &seatId, &seatPath);
    const std::uint64_t creationTime = g_variant_get_uint64(created.get());
    const uid_t caller = ::geteuid();

    // Root may lock any non-root user's session, other callers only their own: caller 1001 and
    // session uid 1000 gives EACCES. The session must also be local, active, graphical, of class
    // user and attached to a real seat, with "/" counting as no seat. Comparing the creation time
    // rejects a different session that has come to use the same id.
    const bool eligible = uid != 0 && (caller == 0 || caller == uid) && !*remote && *active &&
                          *sessionClass == "user" && isGraphicalType(*type) && seatId && *seatId != '\0' &&
                          seatPath && std::string(seatPath) != "/" && creationTime != 0 &&
                          (expectedCreationTime == 0 || creationTime == expectedCreationTime) &&
                          (!sessionId || sessionId->empty() || *id == *sessionId);
    if (!eligible) return code(EACCES);

    Variant seatProperties = getLogindProperties(connection, seatPath, kSeatInterface, result);
    if (!seatProperties) return result;
    Variant activeSession(g_variant_lookup_value(seatProperties.get(), "ActiveSession", G_VARIANT_TYPE("(so)")));
    if (!activeSession) return code(EACCES);
    const gchar* activeId = nullptr;
    const gchar* activePath = nullptr;
    g_variant_get(activeSession.get(), "(&s&o)", &activeId, &activePath);
    // The seat has to name this very session as its active one, by id and by path, which
    // cross-checks the session's own Active property.
    if (*id != activeId || sessionPath != activePath) return code(EACCES);

    // The reply is empty and dropped at once; result alone carries the outcome and is cleared on
    // success.
    callLogindMethod(connection, sessionPath.c_str(), kSessionInterface, "Lock", nullptr, "()", result);
    return result;
}

// Finds the caller's only graphical session. Returns an empty path with result set on failure, or
// when nothing matches.
std::string findOwnGraphicalSession(GDBusConnection* connection, const std::optional<std::string>& sessionId,
                                    std::error_code& result) {
    Variant reply = callLogindMethod(connection, kManagerPath, kManagerInterface, "ListSessions", nullptr,
                                     "(a(susso))", result);
    if (!reply) return {};
    Variant sessions(g_variant_get_child_value(reply.get(), 0));
    const uid_t caller = ::geteuid();
    bool haveCandidate = false;
    std::string matchingPath;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, sessions.get());
    const gchar *id, *userName, *seat, *path;
    guint32 uid;
    while (g_variant_iter_next(&iterator, "(&su&s&s&o)", &id, &uid, &userName, &seat, &path)) {
        if (uid != caller) continue;
        Variant properties = getLogindProperties(connection, path, kSessionInterface, result);
        // One failed fetch ends the search instead of skipping the entry, because a skipped
        // session could be the second graphical one that makes the choice ambiguous.
        if (!properties) return {};
        auto type = lookupString(properties.get(), "Type");
        auto sessionClass = lookupString(properties.get(), "Class");
        auto state = lookupString(properties.get(), "State");
        auto remote = lookupBool(properties.get(), "Remote");
        if (!type || !sessionClass || !state || !remote) {
            result = code(EPROTO);
            return {};
        }
        // Remote, closing and non-graphical sessions do not count towards the ambiguity check
        // below.
        if (*remote || *state == "closing" || !isGraphicalType(*type)) continue;
        if (haveCandidate) {
            // Two graphical sessions: no way to tell which one is ours.
            result = code(EACCES);
            return {};
        }
        // Set before class and id are compared, so a session that does not match still counts.
        // With graphical sessions 2 and 5 and a wanted id of 5, the result is EACCES, not session
        // 5.
        haveCandidate = true;
        if (*sessionClass == "user" && (!sessionId || *sessionId == id)) matchingPath = path;
    }
    if (matchingPath.empty()) {
        result = code(EACCES);
        return {};
    }
    result.clear();
    return matchingPath;
}

// D-Bus strings must be valid UTF-8 without NUL bytes. An embedded NUL would also shorten the id
// when passed through c_str(), so "3\0x" would be sent as "3".
bool isUsableId(std::string_view id) {
    return !id.empty() && id.find('\0') == std::string_view::npos && utils::string::isValidUtf8(id);
}

std::string objectPathOf(const Variant& reply) {
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path ? path : "";
}

}  // namespace

// A creation time of 0 is rejected up front because lockEligibleSession would take it as "do not
// compare".
std::error_code lockLogindSession(std::string_view sessionId, std::uint64_t expectedCreationTime) {
    if (!isUsableId(sessionId) || expectedCreationTime == 0) return code(EACCES);
    std::error_code result;
    Connection connection = openSystemBusConnection(result);
    if (!connection) return result;
    const std::string id(sessionId);
    Variant reply = callLogindMethod(connection.get(), kManagerPath, kManagerInterface, "GetSession",
                                     g_variant_new("(s)", id.c_str()), "(o)", result);
    if (!reply) return result;
    // The id goes along to be compared with the session's own Id property, so a lookup that
    // resolves to a session with another id, as the special name "auto" does, ends in EACCES.
    return lockEligibleSession(connection.get(), objectPathOf(reply), id, expectedCreationTime);
}

// Tries the session of this process first, then falls back. Root is turned away because the
// ownership check in lockEligibleSession would let it lock any user's session.
std::error_code lockCurrentLogindSession() {
    if (::geteuid() == 0) return code(EACCES);
    std::error_code result;
    Connection connection = openSystemBusConnection(result);
    if (!connection) return result;

    const char* environmentId = std::getenv("XDG_SESSION_ID");
    std::optional<std::string> sessionId;
    // An empty variable is treated like an unset one, which selects the "auto" lookup below rather
    // than the search by id.
    if (environmentId != nullptr && *environmentId != '\0') sessionId = std::string(environmentId);

    bool noSessionForPid = false;
    Variant reply = callLogindMethod(connection.get(), kManagerPath, kManagerInterface, "GetSessionByPID",
                                     g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)", result,
                                     &noSessionForPid);
    if (reply) return lockEligibleSession(connection.get(), objectPathOf(reply), sessionId, 0);
    // Only "no session for this PID" leads to a fallback; a timeout, a denial or any other error
    // is returned as it is.
    if (!noSessionForPid) return result;

    if (sessionId) {
        if (!utils::string::isValidUtf8(*sessionId)) return code(EACCES);
        std::string path = findOwnGraphicalSession(connection.get(), sessionId, result);
        if (path.empty()) return result;
        // The search did not look at the active state or the seat, so its result still has to pass
        // the full check.
        return lockEligibleSession(connection.get(), path, sessionId, 0);
    }
    reply = callLogindMethod(connection.get(), kManagerPath, kManagerInterface, "GetSession",
                             g_variant_new("(s)", "auto"), "(o)", result, &noSessionForPid);
    // No id is known on this path, so nullopt turns off the id comparison while the ownership,
    // type and seat conditions still hold.
    if (reply) return lockEligibleSession(connection.get(), objectPathOf(reply), std::nullopt, 0);
    if (!noSessionForPid) return result;
    std::string path = findOwnGraphicalSession(connection.get(), std::nullopt, result);
    if (path.empty()) return result;
    return lockEligibleSession(connection.get(), path, std::nullopt, 0);
}

}  // namespace platform
