#pragma once

// The lock state of the desktop session the server runs in.
//
// Threading: isLocked, sessionUserName and hasLockState ask logind
// synchronously on the calling thread; lockStateChanged is raised on the
// server's main loop.

#include <string>

#include "utils/thread_runtime/signal.h"

namespace foundation {

class ISystemSessionState {
public:
    virtual ~ISystemSessionState() = default;

    // True unless logind reports the server's user session as unlocked;
    // any failure to read the session counts as locked.
    virtual bool isLocked() = 0;
    // Login name of the desktop user, or empty.
    virtual std::string sessionUserName() = 0;
    // The session is a user session whose lock hint logind reports.
    virtual bool hasLockState() = 0;
    // Raised with the new value when the announced lock state changes.
    virtual utils::Signal<bool>& lockStateChanged() = 0;
};

}  // namespace foundation
