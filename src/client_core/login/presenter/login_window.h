#pragma once

// What the login window shows on the login presenter's behalf.
// Threading: called on the GUI thread only.

#include <cstdint>
#include <string>

#include "shared/business/business_state/user_login.h"

struct LoginResponseDisplay {
    bool ok = false;
    std::wstring message;
    std::wstring code;  // the failed request's HTTP status in decimal
};

// QR code display states.
enum LoginQrDisplayState : int {
    kQrLoading = 0,
    kQrShown = 1,
    kQrScanned = 2,
    kQrFailed = 3,
    kQrExpired = 4,
};

struct LoginQrCodeDisplay {
    int state = kQrLoading;
    std::string jumpUrl;  // set for kQrShown only
};

class ILoginWindow {
public:
    virtual ~ILoginWindow() = default;
    virtual void showUserAgreementDialog() = 0;
    virtual void acceptAgreementOnPhonePage() = 0;
    virtual void acceptAgreementOnPoboPage() = 0;
    virtual void acceptAgreementOnZoPage() = 0;
    virtual void showInvalidPhoneHint() = 0;
    virtual void onSmsCodeRequested() = 0;
    virtual void setLoginButtonEnabled(bool enabled) = 0;
    virtual void disableLoginButton() = 0;
    virtual void showSmsRequestMismatch() = 0;
    virtual void showResponseError(const LoginResponseDisplay& response) = 0;
    virtual void showQrCode(const LoginQrCodeDisplay& display) = 0;
    virtual void showPhoneLoginPage() = 0;
    virtual void onPoboLoginStarted() = 0;
    virtual void onZoLoginStarted() = 0;
    virtual void onSmsLoginFailed(const shared::misc::user_login::UserLoginInfo& info) = 0;
    virtual void onQrLoginFailed(const shared::misc::user_login::UserLoginInfo& info) = 0;
    virtual void onPoboLoginResult(bool success) = 0;
    virtual void onZoLoginResult(bool success) = 0;
    virtual void onLoginSucceeded(const shared::misc::user_login::UserLoginInfo& info) = 0;
};
