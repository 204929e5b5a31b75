#pragma once

// The client lock: decides when the lock applies (at start-up, when the
// client is hidden, while a remote-assistance session runs), keeps the two
// lock flags (the hard lock in the user's preferences, the soft lock of
// remote assistance in memory), owns the PIN store and answers its
// questions, and sends the two backend requests of the SMS-code unlock.
//
// Threading: used on the GUI thread. Backend completions arrive on the HTTP
// thread, where they only log and post the signal to the GUI thread as weak
// callbacks, so every signal is emitted on the GUI thread and none after
// destruction.

#include <string>

#include "client_core/safe_lock/model/pin_manager.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::safe_lock {

enum class SecurityUnlockMethod : int { kPassword = 0, kVerificationCode = 1 };

// Reports "event_security_unlock" with "state_string" "Password",
// "Verification_code" or "" for another method.
void reportSecurityUnlock(int method);

class SafeLockModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    SafeLockModel() = default;
    ~SafeLockModel();
    SafeLockModel(const SafeLockModel&) = delete;
    SafeLockModel& operator=(const SafeLockModel&) = delete;

    utils::Signal<const bool> verifyCodeResult;
    utils::Signal<const bool> smsCodeRequestResult;
    utils::Signal<const bool> clientLockChanged;

    // `signedIn`: the identity is a user (neither guest nor signed out).
    void onLoginIdentityChanged(const std::string& userId, bool signedIn);
    void clearRemoteAssistLockOnLogout();
    // True when the lock window must now be shown (lock) or closed (unlock).
    bool lockForRemoteAssist(bool lock);

    bool hasPin() const { return pinManager_.hasPin(); }
    bool savePin(const std::string& pin, PinSaveFailure* failure = nullptr) {
        return pinManager_.savePin(pin, failure);
    }
    bool verifyPin(const std::string& pin) { return pinManager_.verifyPin(pin); }

    bool clientLockEnabled();
    void setClientLockEnabled(bool enabled);
    bool isLockActive();
    // True when the lock must be shown now.
    bool applyStartupLock();
    bool applyHideLock();
    void clearLockState();

    void requestSmsCode();
    void requestVerifyCode(const std::string& code);

    bool loggedIn() const { return loggedIn_; }
    const std::string& userId() const { return userId_; }

private:
    enum class Trigger { kStartup, kHide };

    bool applyAutomaticLock(Trigger trigger);
    void setSoftLock(bool on);
    bool softLock() const;
    // Logs a backend outcome on the HTTP thread and posts the signal.
    void completeRequest(const char* operation, int httpStatus, int businessCode, utils::Signal<const bool>& signal);

    PinManager pinManager_;
    bool loggedIn_ = false;
    std::string userId_;
};

}  // namespace client_core::safe_lock
