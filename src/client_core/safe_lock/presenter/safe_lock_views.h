#pragma once

// What the client lock's two windows show on their presenters' behalf: the
// lock window and the window in which the user sets the PIN.
// Threading: called on the GUI thread only.

#include "client_core/safe_lock/model/pin_manager.h"

namespace client_core::safe_lock {

enum SafeLockUnlockMode : int { kUnlockWithPassword = 0, kUnlockWithVerifyCode = 1 };

struct SafeLockModeState {
    int mode = kUnlockWithPassword;
    bool confirmEnabled = false;
};

enum SafeLockErrorKind : int { kWrongPassword = 0, kVerifyCodeRejected = 1, kSmsCodeRequestFailed = 2 };

struct SafeLockErrorInfo {
    int kind = kWrongPassword;
    bool showAlternative = false;  // offer the switch to the verification code
};

class ISafeLockView {
public:
    virtual ~ISafeLockView() = default;
    virtual void unlockWithoutCredential() = 0;
    virtual void showCredentialEntry() = 0;
    // 0 PIN, 1 verification code.
    virtual void onUnlockSucceeded(int method) = 0;
    virtual void showUnlockError(const SafeLockErrorInfo& error) = 0;
    virtual void onVerifyCodeSent() = 0;
    virtual void showUnlockMode(const SafeLockModeState& state) = 0;
};

struct SetPinViewState {
    bool confirmEnabled = false;
    bool showError = false;
};

class ISetSafeLockPinView {
public:
    virtual ~ISetSafeLockPinView() = default;
    virtual void showPinState(const SetPinViewState& state) = 0;
    virtual void onPinSet() = 0;
    // The PIN could not be stored (no keyring, a refused keyring, no PIN
    // file); the window stays open with what was typed.
    virtual void showPinSaveFailed(PinSaveFailure failure) = 0;
};

}  // namespace client_core::safe_lock
