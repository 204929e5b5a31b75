/*
 * Passes a desktop logon on to the business modules, but only for a user session with a non-root
 * uid.
 */
#include "server_core/foundation/desktop_logon.h"

namespace foundation {

std::optional<uint32_t> announceDesktopLogon(BusinessModules& modules, std::optional<uint32_t> sessionUid,
                                             bool isUserSession) {
    if (!sessionUid || !isUserSession || *sessionUid == 0) return std::nullopt;
    modules.onUserLogon(*sessionUid);
    return sessionUid;
}

}  // namespace foundation
