/*
 * Translates each change of the controlled session into lock requests and view calls. A change
 * that keeps the same remote controller only refreshes the indicator. Any other change first asks
 * the client lock, then shows the session that left and then the one that joined, with the lock's
 * answers deciding whether the view applies or releases its lock window. The slot runs inside the
 * model's emission, which is what lets a local disconnect mark itself with a flag around the call
 * that clears the session.
 */
#include "client_core/homepage/controlled_session/presenter/home_controlled_session_presenter.h"

#include "client_core/safe_lock/model/safe_lock_model.h"
#include "utils/log/log.h"

namespace client_core::controlled_session {
namespace {

constexpr const char* kTag = "Client.Session";

using Session = std::optional<ControlledSessionInfo>;

bool secondScreen(const Session& s) { return s && s->isSecondScreen(); }
bool remoteAssist(const Session& s) { return s && s->isRemoteAssist(); }

// Connecting and disconnecting have to name the same object and method, so both build their slot
// here.
auto changedSlot(HomeControlledSessionPresenter* presenter) {
    return utils::makeSignalSlot<const HomeControlledSessionConnectionChangedEvent>(
        presenter, &HomeControlledSessionPresenter::onConnectionChanged);
}

}  // namespace

// The model is held by a plain pointer and is used here to disconnect, so it must either outlive
// the presenter or be detached earlier.
HomeControlledSessionPresenter::~HomeControlledSessionPresenter() {
    detachModel();
    safeLockModel_.reset();
}

// The replay does not go through onConnectionChanged: it requests no lock and sends no
// notification or application state. A running remote assistance session gives just
// showRemoteControl. The view has to be attached before this call to get it.
void HomeControlledSessionPresenter::setModel(HomeControlledSessionModel* model) {
    detachModel();
    model_ = model;
    if (!model_) return;
    model_->connectionChanged.connect(changedSlot(this));
    if (!view_) return;
    if (model_->isSecondScreen()) {
        view_->setSecondScreenActive(true, *model_->session());
    } else if (model_->isControlledByRemote()) {
        view_->showRemoteControl(*model_->session());
    }
}

void HomeControlledSessionPresenter::detachModel() {
    if (!model_) return;
    model_->connectionChanged.disconnect(changedSlot(this));
    model_ = nullptr;
}

bool HomeControlledSessionPresenter::requestLocalDisconnect() {
    if (!model_ || !model_->isConnected()) return false;
    // clearSession emits synchronously, so onConnectionChanged runs before it returns and sees the
    // flag. Setting the flag any later would let the desktop lock check run for a disconnect made
    // on this machine.
    localDisconnectInProgress_ = true;
    model_->clearSession();
    localDisconnectInProgress_ = false;
    return true;
}

void HomeControlledSessionPresenter::onConnectionChanged(const void*,
                                                         const HomeControlledSessionConnectionChangedEvent& event) {
    const Session& previous = event.previous;
    const Session& current = event.current;
    ORVO_LOG_INFO(kTag) << "controlled_session result=changed previous_connected=" << (previous ? 1 : 0)
                        << " current_connected=" << (current ? 1 : 0);
    // An empty device id never counts as the same controller, since two unknown devices can't be
    // told apart. A changed join type doesn't either: "pc" going from type 1 to 2 must take the
    // full path to have the lock requested.
    const bool sameController = previous && current && !previous->isSecondScreen() && !current->isSecondScreen() &&
                                !previous->deviceId.empty() && previous->deviceId == current->deviceId &&
                                previous->userJoinType == current->userJoinType;
    if (sameController) {
        if (view_) view_->updateRemoteControl(*current);
        return;
    }
    // Requested before the view check, so that remote assistance locks and unlocks the client even
    // with no view attached.
    const LockOutcome locks = requestLocks(previous, current);
    if (!view_) return;
    if (previous) showSessionThatLeft(*previous, current, locks);
    if (current) {
        showSessionThatJoined(*current, previous, locks);
    } else if (previous) {
        // Reported only when no session follows. On a switch the joining session has already set
        // the state to true for the new controller.
        view_->setControlledApplicationState(false, *previous);
    }
}

HomeControlledSessionPresenter::LockOutcome HomeControlledSessionPresenter::requestLocks(const Session& previous,
                                                                                         const Session& current) {
    LockOutcome outcome;
    const bool prevRA = remoteAssist(previous);
    const bool curRA = remoteAssist(current);
    // The two branches exclude each other. When one assisting controller replaces another, the
    // lock is requested again but not released in between.
    if (prevRA && !curRA) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock transition=ended result=requested platform="
                            << previous->platform;
        if (safeLockModel_) {
            outcome.unlocked = safeLockModel_->lockForRemoteAssist(false);
        } else {
            ORVO_LOG_ERROR(kTag) << "remote_assist_safe_lock action=unlock result=skipped reason=model_unavailable";
        }
    }
    // previous is dereferenced only when prevRA holds, which implies that it has a value.
    if (curRA && (!prevRA || *previous != *current)) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock transition=" << (prevRA ? "switched" : "started")
                            << " result=requested platform=" << current->platform;
        if (safeLockModel_) {
            outcome.locked = safeLockModel_->lockForRemoteAssist(true);
        } else {
            ORVO_LOG_ERROR(kTag) << "remote_assist_safe_lock action=lock result=skipped reason=model_unavailable";
        }
    }
    return outcome;
}

void HomeControlledSessionPresenter::showSessionThatLeft(const ControlledSessionInfo& previous, const Session& current,
                                                         const LockOutcome& locks) {
    if (previous.isSecondScreen()) {
        // When one second screen replaces another the mode stays active, so nothing is switched
        // off.
        if (!secondScreen(current)) view_->setSecondScreenActive(false, previous);
        return;
    }
    // Second screens have returned above, so here the join type alone identifies remote
    // assistance.
    const bool wasRemoteAssist = previous.userJoinType == kRemoteAssistJoinType;
    // The indicator is hidden only if no remote controller follows. Otherwise the joining
    // session's showRemoteControl takes it over.
    if (!current || current->isSecondScreen()) {
        view_->hideRemoteControl();
        if (wasRemoteAssist) {
            showRemoteAssistEnded(previous, !current, locks);
        } else if (!current && !localDisconnectInProgress_) {
            // Reached only for a plain control session with nothing after it. A switch to a second
            // screen or a local disconnect skips the desktop lock check.
            view_->checkLockAfterDisconnect(previous);
        }
        return;
    }
    // Assistance gave way to plain control: the session goes on, so the login reminder is left
    // out.
    if (wasRemoteAssist && current->userJoinType != kRemoteAssistJoinType)
        showRemoteAssistEnded(previous, false, locks);
}

void HomeControlledSessionPresenter::showRemoteAssistEnded(const ControlledSessionInfo& previous, bool sessionLeft,
                                                           const LockOutcome& locks) {
    view_->showRemoteAssistNotification(false, previous);
    if (sessionLeft) view_->showRemoteAssistDisconnectLoginReminder();
    // The release follows the lock model's answer. Without a lock model the answer stays false and
    // the view's lock window is left alone.
    if (locks.unlocked) view_->releaseRemoteAssistSafeLock();
}

void HomeControlledSessionPresenter::showSessionThatJoined(const ControlledSessionInfo& current,
                                                           const Session& previous, const LockOutcome& locks) {
    if (current.isSecondScreen()) {
        view_->setControlledApplicationState(true, current);
        if (!secondScreen(previous)) view_->setSecondScreenActive(true, current);
        return;
    }
    view_->showRemoteControl(current);
    view_->setControlledApplicationState(true, current);
    if (current.userJoinType == kRemoteAssistJoinType && !(remoteAssist(previous) && *previous == current)) {
        view_->showRemoteAssistNotification(true, current);
        // On a switch between assisting controllers the notification is shown again, but the lock
        // window appears only if this request was granted.
        if (locks.locked) view_->applyRemoteAssistSafeLock(current.platform);
    }
}

}  // namespace client_core::controlled_session
