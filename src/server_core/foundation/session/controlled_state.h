#pragma once

// The single record of the controlled machine's standing: the layered
// session phase (logged in, device initialised, room created, controlled),
// the current controller handle, the controllable flag, the room state and
// the device-registration bookkeeping. The phase is derived from four
// independent level flags; dropping a level drops the levels above it. The
// decide* operations update the record and name the actions the caller
// performs.
//
// Threading: changed on the main loop only. The signals are emitted on the
// thread of the change; currentHandle and controllable may be read from any
// thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "server_core/foundation/i_controlled_state.h"
#include "utils/thread_runtime/signal.h"

namespace foundation {

class ControlledState final : public IControlledState {
public:
    SessionPhase sessionPhase() const override { return phase_.load(); }

    void setLoggedIn(bool loggedIn);
    void clearAllLevels();
    // Both reset the registration failure count.
    void setDeviceInitialized(bool initialized);
    void markDeviceInitialized() { setDeviceInitialized(true); }
    // 0 lost, 1 creating, 2 created, 3 failed or kicked out.
    void applyRoomState(int32_t state);
    void setControlled(bool controlled);

    // The registration record, kept apart from the level: a logout clears
    // the levels, not the registration.
    bool isDeviceInitialized() const { return registered_; }
    // A registration is due when forced, when not registered, or once per
    // local calendar day (`today` as "%Y-%m-%d").
    bool needsDeviceInit(bool force, const std::string& today) const;
    void setLastInitDate(const std::string& date) { lastInitDate_ = date; }
    void resetInitFailures() { initFailureCount_ = 0; }
    // After a failed registration: 0 retry at once, 1 take a new identity
    // (code 1006) and register again, 2 give up (third failure in a row).
    int32_t decideInitFailure(int32_t code);
    // 3 s for the first 60 unattended registration retries, 30 s after.
    int32_t nextAutoStartRetryDelaySec();

    struct LoginOutcome {
        bool resetGuestAndConnection = false;
        bool createRoomNow = false;
        bool notifySessionFlag = false;
        bool createGuest = false;
    };
    // A success raises the logged-in level; a fatal failure asks for a guest.
    LoginOutcome decideLoginOutcome(bool success, bool fatal);
    // Clears every level; all four logout actions follow.
    void decideLogout() { clearAllLevels(); }
    // Whether the GUI hears the automatic-login outcome and the room goes
    // idle: unless a registration succeeded (0) and an automatic login started.
    static bool shouldRespondAfterAccountQuery(int32_t result, bool started) { return !(result == 0 && started); }
    int32_t roomState() const { return roomState_; }
    // Room credentials arrived: the GUI may hear of the room at once from
    // now on. Returns whether it asked before (and forgets that it did).
    bool markRoomCreatedNotified();
    // Whether the GUI may hear of the room now; if not, remembers the ask.
    bool queryRoomCreatedForIpc();

    uint32_t currentHandle() const { return currentHandle_.load(); }
    bool isCurrentHandle(uint32_t handle) const { return handle != 0 && handle == currentHandle_.load(); }
    void setCurrentHandle(uint32_t handle);
    uint32_t takeCurrentHandle();

    bool controllable() const { return controllable_.load(); }
    void setControllable(bool controllable);

    utils::Signal<const SessionPhase> phaseChanged;
    utils::Signal<const uint32_t> currentHandleChanged;
    utils::Signal<const bool> controllableChanged;

private:
    void updatePhase();

    std::atomic<SessionPhase> phase_{SessionPhase::None};
    bool loggedIn_ = false;
    bool deviceInitialized_ = false;
    bool roomCreated_ = false;
    bool controlled_ = false;
    int32_t roomState_ = 0;
    bool roomCreatedNotified_ = false;
    bool roomCreatedPending_ = false;
    bool registered_ = false;
    std::string lastInitDate_;
    int32_t initFailureCount_ = 0;
    int32_t autoStartRetryCount_ = 0;
    std::atomic<uint32_t> currentHandle_{0};
    std::atomic<bool> controllable_{true};
};

}  // namespace foundation
