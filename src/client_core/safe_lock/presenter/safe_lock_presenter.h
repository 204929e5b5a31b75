#pragma once

// The lock window's presenter: checks the PIN the user types, runs the SMS
// verification-code unlock, switches between the two ways of unlocking,
// counts wrong PINs and reports a successful unlock. The application shell
// asks it whether and when to lock. One instance serves every lock window.
//
// Threading: GUI thread only; the model emits its signals there.

#include <memory>
#include <string>

#include "client_core/safe_lock/presenter/safe_lock_views.h"

namespace client_core::safe_lock {

class SafeLockModel;

class SafeLockPresenter {
public:
    // `model` may be null: every model call is then skipped.
    explicit SafeLockPresenter(std::shared_ptr<SafeLockModel> model);
    ~SafeLockPresenter();
    SafeLockPresenter(const SafeLockPresenter&) = delete;
    SafeLockPresenter& operator=(const SafeLockPresenter&) = delete;

    bool isLockActive();
    bool applyStartupLock();
    bool applyHideLock();

    void setView(ISafeLockView* view) { view_ = view; }
    void detachView(ISafeLockView* view);
    void initialize(bool remoteAssistLock);
    bool canUnlockWithoutCredential() const;
    void unlockNow();
    void onPasswordTextChanged(bool empty);
    void onVerifyCodeTextChanged(bool empty);
    void toggleUnlockMode();
    void setUnlockMode(int mode);
    int unlockMode() const { return unlockMode_; }
    void unlockWithPassword(const std::wstring& pin);
    void unlockWithVerifyCode(const std::string& code);
    void requestSmsCode();
    int failedPasswordAttempts() const { return failedPasswordAttempts_; }

    // Slots on the model's signals.
    void onVerifyCodeResult(const bool& accepted);
    void onSmsCodeRequestResult(const bool& sent);

private:
    void showMode();
    void onUnlockAccepted(int method);
    void forgetOpenRequests();
    // False when no request of this kind is due for the attached window.
    bool takeOpenRequest(int& openRequests);

    ISafeLockView* view_ = nullptr;
    std::shared_ptr<SafeLockModel> model_;
    bool remoteAssistLock_ = false;
    int unlockMode_ = kUnlockWithPassword;
    bool confirmEnabled_ = false;
    int failedPasswordAttempts_ = 0;
    // Requests the attached lock window sent and whose answers are still
    // due: an answer for a window that is gone never reaches the next one.
    int openVerifyRequests_ = 0;
    int openSmsRequests_ = 0;
};

// The set-PIN window's presenter: checks length (8 to 16 code points) and
// confirmation and stores the PIN. GUI thread only.
class SetSafeLockPinPresenter {
public:
    // The model context's lock model.
    SetSafeLockPinPresenter();
    explicit SetSafeLockPinPresenter(SafeLockModel* model) : model_(model) {}

    void setView(ISetSafeLockPinView* view) { view_ = view; }
    void detachView() { view_ = nullptr; }
    void onPinTextChanged(const std::wstring& pin, const std::wstring& confirmation);
    void submitPin(const std::wstring& pin, const std::wstring& confirmation);
    static bool isPinLengthValid(const std::wstring& text);
    void applyPinState(const SetPinViewState& state);

private:
    SafeLockModel* model_;
    ISetSafeLockPinView* view_ = nullptr;
};

}  // namespace client_core::safe_lock
