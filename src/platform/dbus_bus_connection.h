#pragma once

// Connections to the session and system buses that outlive a bus restart.
//
// GLib shares one connection per bus in the process and hands it out until
// the default main context, which may never run in our programs, has seen
// it close; every later user then gets the dead connection. These calls
// never return a closed connection and never let a lost bus end the
// program (exit-on-close is off). Stateless; any thread.

#include <gio/gio.h>

namespace platform {

// GLib's shared connection to the bus of `type` while it is open, else a
// private connection to the bus's current address. nullptr with `error`
// set on failure; the caller owns one reference.
GDBusConnection* openBusConnection(GBusType type, GError** error);

// A private connection to the current address of the bus of `type`,
// shared with nobody. As openBusConnection otherwise.
GDBusConnection* openPrivateBusConnection(GBusType type, GError** error);

}  // namespace platform
