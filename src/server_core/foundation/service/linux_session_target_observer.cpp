/*
 * Finds the session that the service should work for by asking logind over the system bus, and
 * notes when the answer may be stale. Signals only set a flag; poll dispatches them and reports
 * the flag, and the caller then takes a snapshot, which reads everything afresh. The snapshot
 * connects on demand, so a lost bus is recovered by the next one. Failures go through unavailable,
 * which keeps another snapshot due.
 */
#include "server_core/foundation/service/linux_session_target_observer.h"

#include <cerrno>

#include "utils/log/log_line.h"

namespace server {

namespace {

constexpr const char* kTag = "Service.Session";
constexpr const char* kSeatName = "seat0";
// Bounds one poll under a flood of signals; the rest stay queued for the next one.
constexpr int kMaxDispatch = 16;

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

struct ActiveSession {
    std::string id;
    std::string path;
};

// Empty with error still 0 means that the reply had no ActiveSession of the expected type;
// unavailable later turns that into EPROTO.
std::optional<ActiveSession> readActiveSession(GDBusConnection* bus, const std::string& seatPath,
                                               std::error_code& error) {
    support::system::VariantHandle properties =
        support::system::getAllProperties(bus, seatPath.c_str(), "org.freedesktop.login1.Seat", error);
    if (!properties) return std::nullopt;
    const gchar* id = nullptr;
    const gchar* path = nullptr;
    // The "&" formats lend pointers into properties, so the strings are copied into the result
    // before that handle is released.
    if (!g_variant_lookup(properties.get(), "ActiveSession", "(&s&o)", &id, &path)) return std::nullopt;
    return ActiveSession{id, path};
}

}  // namespace

SessionTargetObserver::SessionTargetObserver() : context_(g_main_context_new()) {}

SessionTargetObserver::~SessionTargetObserver() {
    // Subscriptions end first; what they had already queued is then run off while this object and
    // its context still exist.
    disconnect();
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_unref(context_);
}

void SessionTargetObserver::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant*, gpointer self) {
    static_cast<SessionTargetObserver*>(self)->changed_ = true;
}

bool SessionTargetObserver::connect() {
    connection_ = support::system::openSystemBus();
    if (!connection_) return false;
    // GLib delivers a subscription's signals to the context that is the thread's default when
    // subscribing. Without this push they would go to a context that poll does not run.
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = connection_.get();
    propertiesSubscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    managerSubscription_ =
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", nullptr,
                                           nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    // Tells when logind itself leaves or returns on the bus, which its own signals cannot report.
    nameOwnerSubscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        "org.freedesktop.login1", G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    g_main_context_pop_thread_default(context_);
    return true;
}

void SessionTargetObserver::disconnect() {
    if (connection_) {
        // Unsubscribing needs the connection, so it comes before the reset; an id of 0 stands for
        // no subscription.
        for (unsigned id : {propertiesSubscription_, managerSubscription_, nameOwnerSubscription_}) {
            if (id != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
        }
        connection_.reset();
    }
    propertiesSubscription_ = managerSubscription_ = nameOwnerSubscription_ = 0;
}

bool SessionTargetObserver::poll() {
    for (int i = 0; i < kMaxDispatch && g_main_context_pending(context_); ++i) {
        g_main_context_iteration(context_, FALSE);
    }
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) {
        disconnect();
        changed_ = true;
    }
    // Without a connection a snapshot stays due, since only a snapshot reconnects.
    return changed_ || !connection_;
}

std::optional<SessionTarget> SessionTargetObserver::unavailable(std::error_code& error) {
    // Callers tell a failure from "no target" by the error alone, so it must not leave here as 0.
    if (error.value() == 0) error = generic(EPROTO);
    if (error != std::errc::io_error) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "session_snapshot result=unavailable code=" << error.value();
    }
    changed_ = true;
    return std::nullopt;
}

std::optional<SessionTarget> SessionTargetObserver::snapshot(std::error_code& error) {
    error.assign(0, std::system_category());
    // Cleared before the first read, so that a signal arriving during the snapshot is still
    // reported by a later poll.
    changed_ = false;
    if (!connection_ && !connect()) return unavailable(error);
    GDBusConnection* bus = connection_.get();
    support::system::VariantHandle seatReply =
        support::system::callLogind(bus, support::system::kLogindManagerPath, support::system::kLogindManagerInterface,
                                    "GetSeat", g_variant_new("(s)", kSeatName), "(o)", error);
    if (!seatReply) {
        if (error == std::errc::no_such_file_or_directory) {
            error.assign(0, std::system_category());
            return std::nullopt;
        }
        return unavailable(error);
    }
    const gchar* seatPathText = nullptr;
    g_variant_get(seatReply.get(), "(&o)", &seatPathText);
    const std::string seatPath = seatPathText;
    const auto active = readActiveSession(bus, seatPath, error);
    if (!active) return unavailable(error);
    // The seat exists but has no active session, which is no target and no fault.
    if (active->id.empty() || active->path == "/") return std::nullopt;
    const auto sessionPath = support::system::getSessionPath(bus, active->id, error);
    // The id must lead to the same object as the seat named, or the two replies do not describe
    // one session.
    if (!sessionPath || *sessionPath != active->path) return unavailable(error);
    const auto record = support::system::readLogindSession(bus, *sessionPath, error);
    if (!record || !record->seat || !record->active || !record->uid || !record->timestampMonotonic) {
        return unavailable(error);
    }
    std::optional<SessionTarget> candidate;
    // An ineligible session leaves candidate empty but still goes through the second read, so "no
    // target" is confirmed as well.
    if (*record->active && !record->seat->id.empty() && support::system::isLocalGraphicalSession(*record) &&
        (record->sessionClass == "user" || record->sessionClass == "greeter")) {
        candidate = SessionTarget{kSeatName,          record->id,   *record->uid, record->sessionClass,
                                  record->type,       *record->timestampMonotonic};
        if (record->seat->id != kSeatName || candidate->sessionId != active->id) return unavailable(error);
    }
    // The replies above were separate calls. If the seat named "c1" at first and names "c22" now,
    // the mixed result is dropped with EPROTO and another snapshot is due.
    const auto again = readActiveSession(bus, seatPath, error);
    if (!again || again->id != active->id || again->path != active->path) return unavailable(error);
    return candidate;
}

}  // namespace server
