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
    registered_ = deviceInitialized_ = initialized;
    initFailureCount_ = 0;
    if (!initialized) roomCreated_ = controlled_ = false;
    updatePhase();
}

void ControlledState::applyRoomState(int32_t state) {
    roomState_ = state;
    if (state == 0 || state == 3) {
        roomCreatedNotified_ = roomCreatedPending_ = false;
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

bool ControlledState::markRoomCreatedNotified() {
    roomCreatedNotified_ = true;
    const bool pending = roomCreatedPending_;
    roomCreatedPending_ = false;
    return pending;
}

bool ControlledState::queryRoomCreatedForIpc() {
    if (!roomCreatedNotified_) roomCreatedPending_ = true;
    return roomCreatedNotified_;
}

bool ControlledState::needsDeviceInit(bool force, const std::string& today) const {
    return force || !registered_ || lastInitDate_ != today;
}

int32_t ControlledState::decideInitFailure(int32_t code) {
    if (initFailureCount_ < 2) {
        ++initFailureCount_;
        return code == 1006 ? 1 : 0;
    }
    registered_ = false;
    initFailureCount_ = 0;
    return 2;
}

int32_t ControlledState::nextAutoStartRetryDelaySec() { return autoStartRetryCount_++ < 60 ? 3 : 30; }

ControlledState::LoginOutcome ControlledState::decideLoginOutcome(bool success, bool fatal) {
    if (!success) return LoginOutcome{false, false, false, fatal};
    setLoggedIn(true);
    return LoginOutcome{true, true, true, false};
}

}  // namespace foundation
