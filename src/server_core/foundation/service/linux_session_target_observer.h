#pragma once

// Follows the active session of "seat0" for the system service: snapshot
// answers which eligible session (local, graphical, class "user" or
// "greeter") is the target now; poll tells whether logind signalled
// anything since. Signals are dispatched only inside poll, on a private
// GLib main context, so everything stays on the service's thread.
//
// Threading: belongs to the service's single thread.

#include <gio/gio.h>

#include <optional>
#include <system_error>

#include "server_core/foundation/environment/logind_dbus_linux.h"
#include "server_core/foundation/environment/session_launch_context.h"

namespace server {

class SessionTargetObserver {
public:
    SessionTargetObserver();
    ~SessionTargetObserver();
    SessionTargetObserver(const SessionTargetObserver&) = delete;
    SessionTargetObserver& operator=(const SessionTargetObserver&) = delete;

    // Dispatches at most 16 pending signals; true when a snapshot is due.
    bool poll();
    // No target and no error: no eligible active session.
    std::optional<SessionTarget> snapshot(std::error_code& error);

private:
    bool connect();
    void disconnect();
    std::optional<SessionTarget> unavailable(std::error_code& error);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer self);

    GMainContext* context_;
    support::system::BusHandle connection_;
    unsigned propertiesSubscription_ = 0;
    unsigned managerSubscription_ = 0;
    unsigned nameOwnerSubscription_ = 0;
    bool changed_ = true;
};

}  // namespace server
