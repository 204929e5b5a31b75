#pragma once

// A small synchronous client of systemd-logind over the system bus: private
// connections, calls with a 1000 ms limit, one session's properties as a
// typed record, the session list, and the check that a process belongs to
// an expected session. Nothing is cached; every call asks logind again.
//
// Errors (generic category): ENOENT for logind's NoSuchSeat, EIO for any
// other failed call, EACCES for a process or session that does not match,
// EPROTO for a session without a required property. Log lines ("System.Logind")
// are limited to five per call site and thread.
//
// Threading: a connection belongs to the thread that opened it; the
// functions keep no shared state.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace support::system {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using BusHandle = std::unique_ptr<GDBusConnection, GObjectUnref>;
using VariantHandle = std::unique_ptr<GVariant, GVariantUnref>;

struct LogindSeatRef {
    std::string id;
    std::string path;
    bool operator==(const LogindSeatRef&) const = default;
};

struct LogindSession {
    std::string id;
    std::string sessionClass;
    std::string type;
    bool remote = false;
    std::optional<LogindSeatRef> seat;
    std::optional<bool> active;
    std::optional<std::string> state;
    std::optional<uint32_t> uid;
    std::optional<std::string> display;
    std::optional<uint32_t> leader;
    std::optional<uint64_t> timestampMonotonic;
    std::optional<bool> lockedHint;
    std::optional<uint32_t> audit;
};

struct LogindSessionListing {
    std::string id;
    uint32_t uid = 0;
    std::string userName;
    std::string seat;
    std::string path;
};

inline constexpr const char* kLogindManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManagerInterface = "org.freedesktop.login1.Manager";

// A new private connection (never the shared one); empty on failure.
BusHandle openSystemBus();
// Consumes a floating `parameters`; sets `error` only on failure.
VariantHandle callLogind(GDBusConnection* bus, const char* objectPath, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType, std::error_code& error);
// The "a{sv}" dictionary of GetAll, or empty.
VariantHandle getAllProperties(GDBusConnection* bus, const char* objectPath, const char* interface,
                               std::error_code& error);
std::optional<std::vector<LogindSessionListing>> listLogindSessions(GDBusConnection* bus, std::error_code& error);
std::optional<LogindSession> readLogindSession(GDBusConnection* bus, const std::string& path, std::error_code& error);
// Not remote and of type "x11" or "wayland".
bool isLocalGraphicalSession(const LogindSession& session);
// Empty: logind knows no session for the process; else the decision (0 = match).
std::optional<std::error_code> checkProcessSession(GDBusConnection* bus, const LogindSession& expected, int pid,
                                                   uint32_t uid);
// 0 when the process belongs to the expected session, by its own session or,
// lacking one, as its user's only live local graphical session.
std::error_code verifyProcessInSession(GDBusConnection* bus, const LogindSession& expected, int pid, uint32_t uid);

// The path of "GetSession" for an id, or empty (error set).
std::optional<std::string> getSessionPath(GDBusConnection* bus, const std::string& sessionId, std::error_code& error);

}  // namespace support::system
