#pragma once

// Opening a D-Bus message-bus connection on a socket we connected ourselves,
// with a limit on how long the bus may take to authenticate us and answer
// Hello. The limit covers the handshake only: once it is over, the
// connection waits on the bus for as long as it stays open.
//
// Threading: any thread; blocks the caller for the handshake, at most
// `limit`. A timer (on the shared timer thread pool) watches the
// handshake and, when it is late, cancels it and shuts the socket down.

#include <gio/gio.h>

#include <chrono>

namespace platform::detail {

// A connection on `stream` (authenticating as a client, as a message-bus
// connection), or null with `error` set: cancelled when the handshake took
// longer than `limit`.
GDBusConnection* openBusConnectionWithin(GIOStream* stream, std::chrono::milliseconds limit, GError** error);

}  // namespace platform::detail
