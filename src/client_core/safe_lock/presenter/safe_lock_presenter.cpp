#include "client_core/safe_lock/presenter/safe_lock_presenter.h"

#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::safe_lock {
namespace {

constexpr const char* kTag = "Client.SafeLock";
constexpr size_t kMinPinLength = 8;
constexpr size_t kMaxPinLength = 16;
// From this many wrong PINs on, the window offers the verification code.
constexpr int kAlternativeAfterAttempts = 2;

const char* methodText(int method) {
    return method == 0 ? "password" : method == 1 ? "verification_code" : "unknown";
}

}  // namespace

SafeLockPresenter::SafeLockPresenter(std::shared_ptr<SafeLockModel> model) : model_(std::move(model)) {
    if (!model_) return;
    model_->verifyCodeResult.connect(utils::makeSignalSlot<const bool>(this, &SafeLockPresenter::onVerifyCodeResult));
    model_->smsCodeRequestResult.connect(
        utils::makeSignalSlot<const bool>(this, &SafeLockPresenter::onSmsCodeRequestResult));
}

SafeLockPresenter::~SafeLockPresenter() {
    if (!model_) return;
    model_->verifyCodeResult.disconnect(
        utils::makeSignalSlot<const bool>(this, &SafeLockPresenter::onVerifyCodeResult));
    model_->smsCodeRequestResult.disconnect(
        utils::makeSignalSlot<const bool>(this, &SafeLockPresenter::onSmsCodeRequestResult));
}

bool SafeLockPresenter::isLockActive() { return model_ && model_->isLockActive(); }
bool SafeLockPresenter::applyStartupLock() { return model_ && model_->applyStartupLock(); }
bool SafeLockPresenter::applyHideLock() { return model_ && model_->applyHideLock(); }

void SafeLockPresenter::detachView(ISafeLockView* view) {
    if (view_ != view) return;
    view_ = nullptr;
    forgetOpenRequests();
}

void SafeLockPresenter::forgetOpenRequests() {
    openVerifyRequests_ = 0;
    openSmsRequests_ = 0;
}

bool SafeLockPresenter::takeOpenRequest(int& openRequests) {
    if (!view_ || openRequests == 0) return false;
    --openRequests;
    return true;
}

void SafeLockPresenter::initialize(bool remoteAssistLock) {
    remoteAssistLock_ = remoteAssistLock;
    unlockMode_ = kUnlockWithPassword;
    confirmEnabled_ = false;
    failedPasswordAttempts_ = 0;
    forgetOpenRequests();
    if (model_) model_->setClientLockEnabled(true);
    showMode();
}

bool SafeLockPresenter::canUnlockWithoutCredential() const {
    return remoteAssistLock_ && model_ && !model_->hasPin();
}

void SafeLockPresenter::unlockNow() {
    if (!view_) return;
    if (canUnlockWithoutCredential()) {
        view_->unlockWithoutCredential();
    } else {
        view_->showCredentialEntry();
    }
}

void SafeLockPresenter::showMode() {
    if (view_) view_->showUnlockMode(SafeLockModeState{unlockMode_, confirmEnabled_});
}

void SafeLockPresenter::onPasswordTextChanged(bool empty) {
    if (unlockMode_ != kUnlockWithPassword) return;
    confirmEnabled_ = !empty;
    showMode();
}

void SafeLockPresenter::onVerifyCodeTextChanged(bool empty) {
    if (unlockMode_ != kUnlockWithVerifyCode) return;
    confirmEnabled_ = !empty;
    showMode();
}

void SafeLockPresenter::toggleUnlockMode() {
    setUnlockMode(unlockMode_ == kUnlockWithPassword ? kUnlockWithVerifyCode : kUnlockWithPassword);
}

void SafeLockPresenter::setUnlockMode(int mode) {
    unlockMode_ = mode;
    confirmEnabled_ = false;
    showMode();
}

void SafeLockPresenter::unlockWithPassword(const std::wstring& pin) {
    if (pin.empty() || !model_) return;
    // Text without a UTF-8 form would convert to the empty PIN.
    std::string utf8;
    const bool accepted = utils::string::wideToUtf8(pin, utf8) && model_->verifyPin(utf8);
    utils::string::wipeSecret(utf8);
    if (accepted) {
        failedPasswordAttempts_ = 0;
        onUnlockAccepted(kUnlockWithPassword);
        return;
    }
    ++failedPasswordAttempts_;
    ORVO_LOG_WARN(kTag) << "safe_lock_unlock result=rejected method=password attempt=" << failedPasswordAttempts_;
    if (view_) {
        view_->showUnlockError(
            SafeLockErrorInfo{kWrongPassword, failedPasswordAttempts_ > kAlternativeAfterAttempts});
    }
}

void SafeLockPresenter::unlockWithVerifyCode(const std::string& code) {
    if (code.empty() || !model_) return;
    ++openVerifyRequests_;
    model_->requestVerifyCode(code);
}

void SafeLockPresenter::requestSmsCode() {
    if (!model_) return;
    ++openSmsRequests_;
    model_->requestSmsCode();
}

void SafeLockPresenter::onVerifyCodeResult(const bool& accepted) {
    if (!takeOpenRequest(openVerifyRequests_)) return;
    if (accepted) {
        onUnlockAccepted(kUnlockWithVerifyCode);
        return;
    }
    ORVO_LOG_WARN(kTag) << "safe_lock_unlock result=rejected method=verification_code";
    view_->showUnlockError(SafeLockErrorInfo{kVerifyCodeRejected, false});
}

void SafeLockPresenter::onSmsCodeRequestResult(const bool& sent) {
    if (!takeOpenRequest(openSmsRequests_)) return;
    if (sent) {
        view_->onVerifyCodeSent();
    } else {
        view_->showUnlockError(SafeLockErrorInfo{kSmsCodeRequestFailed, false});
    }
}

void SafeLockPresenter::onUnlockAccepted(int method) {
    ORVO_LOG_INFO(kTag) << "safe_lock_unlock credential_result=accepted method=" << methodText(method);
    if (model_) {
        reportSecurityUnlock(method);
        model_->clearLockState();
    }
    if (view_) view_->onUnlockSucceeded(method);
}

// --- Setting the PIN ---

SetSafeLockPinPresenter::SetSafeLockPinPresenter() : model_(nullptr) {
    auto* core = ClientCore::instance();
    if (core && core->modelContext()) model_ = core->modelContext()->safeLockModel().get();
}

bool SetSafeLockPinPresenter::isPinLengthValid(const std::wstring& text) {
    return text.size() >= kMinPinLength && text.size() <= kMaxPinLength;
}

void SetSafeLockPinPresenter::applyPinState(const SetPinViewState& state) {
    if (view_) view_->showPinState(state);
}

void SetSafeLockPinPresenter::onPinTextChanged(const std::wstring& pin, const std::wstring& confirmation) {
    applyPinState({isPinLengthValid(pin) && isPinLengthValid(confirmation), false});
}

void SetSafeLockPinPresenter::submitPin(const std::wstring& pin, const std::wstring& confirmation) {
    if (!isPinLengthValid(pin)) {
        applyPinState({false, true});
        return;
    }
    if (confirmation != pin) {
        applyPinState({isPinLengthValid(confirmation), true});
        return;
    }
    if (!model_) return;
    // Text without a UTF-8 form breaks the rule: it would be stored as the
    // empty PIN.
    std::string utf8;
    if (!utils::string::wideToUtf8(pin, utf8)) {
        applyPinState({false, true});
        return;
    }
    PinSaveFailure failure = PinSaveFailure::kNone;
    const bool saved = model_->savePin(utf8, &failure);
    const bool checked = saved && model_->hasPin() && model_->verifyPin(utf8);
    utils::string::wipeSecret(utf8);
    if (!saved) {
        if (view_) view_->showPinSaveFailed(failure);
        return;
    }
    if (!checked) {
        applyPinState({true, true});
        return;
    }
    applyPinState({false, false});
    if (view_) view_->onPinSet();
}

}  // namespace client_core::safe_lock
