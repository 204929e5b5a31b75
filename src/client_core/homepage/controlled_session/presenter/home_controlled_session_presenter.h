#pragma once

// Turns the changes of the home controlled-session model into what the home
// window shows (the controlled-session indicator, notifications, the lock
// window), and asks the client lock to lock when a remote-assistance
// controller joins and to release that lock when it leaves.
//
// Threading: main (GUI) thread only; the slot runs synchronously in the
// model's emission and calls the view directly. The view owns the presenter
// and detaches the model and itself before it goes.

#include <memory>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"

namespace client_core::safe_lock {
class SafeLockModel;
}

namespace client_core::controlled_session {

class IHomeControlledSessionView {
public:
    virtual ~IHomeControlledSessionView() = default;
    virtual void showRemoteControl(const ControlledSessionInfo& session) = 0;
    virtual void updateRemoteControl(const ControlledSessionInfo& session) = 0;
    virtual void hideRemoteControl() = 0;
    virtual void setSecondScreenActive(bool active, const ControlledSessionInfo& session) = 0;
    // With true the new session, with false the one that ended.
    virtual void setControlledApplicationState(bool connected, const ControlledSessionInfo& session) = 0;
    virtual void showRemoteAssistNotification(bool connected, const ControlledSessionInfo& session) = 0;
    virtual void showRemoteAssistDisconnectLoginReminder() = 0;
    virtual void applyRemoteAssistSafeLock(int platform) = 0;
    virtual void releaseRemoteAssistSafeLock() = 0;
    // A remote-control session ended without a local disconnect: apply the
    // user's automatic desktop-lock setting.
    virtual void checkLockAfterDisconnect(const ControlledSessionInfo& session) = 0;
};

class HomeControlledSessionPresenter {
public:
    HomeControlledSessionPresenter() = default;
    ~HomeControlledSessionPresenter();
    HomeControlledSessionPresenter(const HomeControlledSessionPresenter&) = delete;
    HomeControlledSessionPresenter& operator=(const HomeControlledSessionPresenter&) = delete;

    // Nothing is replayed to a view that attaches.
    void attachView(IHomeControlledSessionView* view) { view_ = view; }
    void detachView() { view_ = nullptr; }
    // Replays the model's current session to an attached view.
    void setModel(HomeControlledSessionModel* model);
    void detachModel();
    void setSafeLockModel(std::shared_ptr<safe_lock::SafeLockModel> safeLock) { safeLockModel_ = std::move(safeLock); }

    // Drops the incoming session on this side; false without a session.
    bool requestLocalDisconnect();

    void onConnectionChanged(const void* sender, const HomeControlledSessionConnectionChangedEvent& event);

private:
    // The client lock's answers for this change.
    struct LockOutcome {
        bool unlocked = false;
        bool locked = false;
    };
    LockOutcome requestLocks(const std::optional<ControlledSessionInfo>& previous,
                             const std::optional<ControlledSessionInfo>& current);
    void showSessionThatLeft(const ControlledSessionInfo& previous, const std::optional<ControlledSessionInfo>& current,
                             const LockOutcome& locks);
    void showSessionThatJoined(const ControlledSessionInfo& current,
                               const std::optional<ControlledSessionInfo>& previous, const LockOutcome& locks);
    void showRemoteAssistEnded(const ControlledSessionInfo& previous, bool sessionLeft, const LockOutcome& locks);

    IHomeControlledSessionView* view_ = nullptr;
    HomeControlledSessionModel* model_ = nullptr;
    std::shared_ptr<safe_lock::SafeLockModel> safeLockModel_;
    bool localDisconnectInProgress_ = false;
};

}  // namespace client_core::controlled_session
