#pragma once

// The single record of the controlled machine's standing: the layered
// session phase (logged in, device initialised, room created, controlled),
// the current controller handle, the controllable flag and the room state.
// The phase is derived from four independent level flags; dropping a level
// drops the levels above it.
//
// Threading: changed on the main loop only. The signals are emitted on the
// thread of the change; currentHandle and controllable may be read from any
// thread.

#include <atomic>
#include <cstdint>

#include "server_core/foundation/i_controlled_state.h"
#include "utils/thread_runtime/signal.h"

namespace foundation {

class ControlledState final : public IControlledState {
public:
    SessionPhase sessionPhase() const override { return phase_.load(); }

    void setLoggedIn(bool loggedIn);
    void clearAllLevels();
    void setDeviceInitialized(bool initialized);
    // 0 lost, 1 creating, 2 created, 3 failed or kicked out.
    void applyRoomState(int32_t state);
    void setControlled(bool controlled);

    bool isDeviceInitialized() const { return deviceInitialized_; }
    int32_t roomState() const { return roomState_; }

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
    std::atomic<uint32_t> currentHandle_{0};
    std::atomic<bool> controllable_{true};
};

}  // namespace foundation
