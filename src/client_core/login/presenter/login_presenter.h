#pragma once

// Between the login window and the login model: validates the input, holds
// every sign-in action back until the user accepted the user agreement,
// hands the action to the model, runs the life cycle of the sign-in QR code
// and turns the model's results into calls on the window.
//
// Threading: GUI thread only; the model publishes on it.

#include <cstdint>
#include <string>
#include <vector>

#include "client_core/login/model/login_types.h"
#include "client_core/login/presenter/login_window.h"

class LoginModel;

class LoginPresenter {
public:
    // `view` is never null; `model` may be (then nothing is subscribed).
    // Neither is owned.
    LoginPresenter(ILoginWindow* view, LoginModel* model);
    ~LoginPresenter();
    LoginPresenter(const LoginPresenter&) = delete;
    LoginPresenter& operator=(const LoginPresenter&) = delete;

    void reportLoginPageShown();
    void requestSmsCode(const std::string& areaCode, const std::string& phone, bool agreementAccepted);
    void onSmsCodeTextChanged(const std::string& code);
    void submitSmsLogin(const std::string& areaCode, const std::string& phone, const std::string& code,
                        bool agreementAccepted);
    void submitPoboTokenLogin(const std::string& token, bool agreementAccepted);
    void submitZoTokenLogin(const std::string& token, bool agreementAccepted);
    void confirmUserAgreement();
    void refreshQrCode();
    void switchToPhoneLoginFromPobo();
    void openPhoneLoginPage();
    std::vector<std::wstring> recentPhones() const;
    void removeRecentPhone(const std::wstring& phone);
    // The id of the QR code request in progress (0 before the first).
    uint64_t qrRequestId() const { return qrRequestId_; }

    // Slots on the model's signals.
    void onResponse(const shared::misc::Response& response);
    void onQrCodeRequestResult(const LoginQrCodeRequestResult& result);
    void onQrScanStatusResult(const LoginQrScanStatusResult& result);
    void onUserLoginInfo(const shared::misc::user_login::UserLoginInfo& info);

private:
    enum PendingAction : int { kNone = 0, kSmsCode = 1, kSmsLogin = 2, kPoboLogin = 3, kZoLogin = 4 };

    void sendSmsCodeRequest();
    void sendSmsLogin();
    void sendPoboLogin();
    void sendZoLogin();
    void blockForAgreement(PendingAction action);
    void showQr(int state, const std::string& jumpUrl = {});

    ILoginWindow* view_;
    LoginModel* model_;
    int pendingAction_ = kNone;
    std::string areaCode_;
    std::string phone_;
    std::string smsCode_;
    std::string poboToken_;
    std::string zoToken_;
    std::string qrJumpUrl_;
    std::string qrCredential_;
    std::string settledQrUrl_;
    uint64_t qrRequestId_ = 0;
    int qrState_ = kQrLoading;
};
