#include "server_core/foundation/session/controlled_state.h"

namespace foundation {

void ControlledState::updatePhase() {
    SessionPhase next = SessionPhase::None;
    if (controlled_) {
        next = SessionPhase::Controlled;
    } else if (roomCreated_) {
        next = SessionPhase::RoomCreated;
    } else if (deviceInitialized_) {
        next = SessionPhase::DeviceInitialized;
    } else if (loggedIn_) {
        next = SessionPhase::LoggedIn;
    }
    if (phase_.exchange(next) != next) phaseChanged.emit(this, next);
}

void ControlledState::setLoggedIn(bool loggedIn) {
    if (loggedIn) {
        loggedIn_ = true;
    } else {
        loggedIn_ = deviceInitialized_ = roomCreated_ = controlled_ = false;
    }
    updatePhase();
}

void ControlledState::clearAllLevels() {
    loggedIn_ = deviceInitialized_ = roomCreated_ = controlled_ = false;
    updatePhase();
}

void ControlledState::setDeviceInitialized(bool initialized) {
    deviceInitialized_ = initialized;
    if (!initialized) roomCreated_ = controlled_ = false;
    updatePhase();
}

void ControlledState::applyRoomState(int32_t state) {
    roomState_ = state;
    if (state == 0 || state == 3) {
        roomCreated_ = controlled_ = false;
    } else if (state == 2) {
        roomCreated_ = true;
    }
    updatePhase();
}

void ControlledState::setControlled(bool controlled) {
    controlled_ = controlled;
    updatePhase();
}

void ControlledState::setCurrentHandle(uint32_t handle) {
    currentHandle_.store(handle);
    currentHandleChanged.emit(this, handle);
}

uint32_t ControlledState::takeCurrentHandle() {
    const uint32_t handle = currentHandle_.exchange(0);
    const uint32_t none = 0;
    currentHandleChanged.emit(this, none);
    return handle;
}

void ControlledState::setControllable(bool controllable) {
    if (controllable_.exchange(controllable) != controllable) controllableChanged.emit(this, controllable);
}

}  // namespace foundation
