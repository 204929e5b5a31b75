#pragma once

// The lock state of the server's desktop session, read from logind through
// the desktop context. The queries read logind anew on the calling thread;
// onSessionLockSignal (on the main loop) re-reads and announces a change.

#include "server_core/foundation/i_system_session_state.h"

namespace foundation {

class SystemSessionState : public ISystemSessionState {
public:
    bool isLocked() override;
    std::string sessionUserName() override;
    bool hasLockState() override;
    utils::Signal<bool>& lockStateChanged() override { return lockStateChanged_; }

    // Slot of the session events' lock and unlock signals.
    void onSessionLockSignal(unsigned int auditSessionId);

private:
    bool cachedLocked_ = true;
    utils::Signal<bool> lockStateChanged_;
};

}  // namespace foundation
