#pragma once

// What a terminal bridge of the running client reaches: the client core's
// terminal connections, the application's host registry, the facts the
// user's device list holds about a device, and the feature table that says
// whether the device's program can serve orvo-cli's terminals.
//
// Threading: GUI thread; the result is used there.

#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"

namespace client_core {
class ClientCore;
}

namespace client_ui::terminal {

TerminalIpcBridge::Services clientBridgeServices(client_core::ClientCore* core, TerminalHostRegistry* hosts);

}  // namespace client_ui::terminal
