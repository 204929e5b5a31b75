#pragma once

// The user-logon event of the business modules, raised when a graphical
// session comes up on the server's seat or replaces another.
//
// Threading: main loop, like every module hook.

#include <cstdint>
#include <optional>

#include "server_core/foundation/business_modules.h"

namespace foundation {

// Tells every module that `sessionUid`, the owner of the active desktop
// session, logged on; a greeter's (not a user session) or root's session,
// or none, tells nothing. The uid told, if any.
std::optional<uint32_t> announceDesktopLogon(BusinessModules& modules, std::optional<uint32_t> sessionUid,
                                             bool isUserSession);

}  // namespace foundation
