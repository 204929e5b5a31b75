#pragma once

// Builds the business modules that follow the upgrade module, wires them to
// each other and to the desktop, and adds them in the order that fixes every
// later fan-out: video, input, session authentication, clipboard, audio,
// system actions, system state, system power, Wake-on-LAN, port mapping,
// remote assistance, file transfer, terminal, wallpaper, log upload.
//
// Threading: main thread, once, before the runtime starts.

#include "server_core/foundation/business_modules.h"

namespace host::business {

// Throws std::system_error when the server was started for a desktop
// session (XDG_SESSION_ID set) but no desktop access can be made.
void composeServerBusiness(foundation::BusinessModules& modules, foundation::BusinessContext& context);

}  // namespace host::business
