/*
 * Input from the login window is copied into members and then either sent to the model at once or
 * parked until the user agreement is confirmed; confirmUserAgreement() later sends the parked
 * action from those same members. A QR code runs as a chain: refreshQrCode() draws a new request
 * id, the answer supplies URL and credential, and each matching scan answer decides whether to
 * poll again, sign in, refresh or stop. Login results come back through one slot and are told
 * apart by their login type.
 */
#include "client_core/login/presenter/login_presenter.h"

#include <atomic>

#include "client_core/login/model/login_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace {

constexpr const char* kTag = "Client.Login";
constexpr size_t kSmsCodeLength = 6;
constexpr size_t kMainlandPhoneLength = 11;

// Ids of QR code requests, never reused within a run.
std::atomic<uint64_t> qrRequestCounter{0};

// Drops one plus at most: "+86" becomes "86", while "86" and an empty code come back unchanged.
std::string withoutLeadingPlus(const std::string& areaCode) {
    return (!areaCode.empty() && areaCode[0] == '+') ? areaCode.substr(1) : areaCode;
}

void report(const char* event) { shared::reporting::reportFields(event, false); }

}  // namespace

LoginPresenter::LoginPresenter(ILoginWindow* view, LoginModel* model) : view_(view), model_(model) {
    if (!model_) return;
    model_->smsCodeResult.connect(utils::makeSignalSlot<const shared::misc::Response>(this, &LoginPresenter::onResponse));
    model_->qrCodeRequestResult.connect(
        utils::makeSignalSlot<const LoginQrCodeRequestResult>(this, &LoginPresenter::onQrCodeRequestResult));
    model_->qrScanStatusResult.connect(
        utils::makeSignalSlot<const LoginQrScanStatusResult>(this, &LoginPresenter::onQrScanStatusResult));
    model_->loginResult.connect(
        utils::makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(this, &LoginPresenter::onUserLoginInfo));
}

// The slots hold a plain pointer to this presenter, so a connection added in the constructor needs
// its disconnect here. The model is used again for that and has to outlive the presenter.
LoginPresenter::~LoginPresenter() {
    if (!model_) return;
    model_->smsCodeResult.disconnect(
        utils::makeSignalSlot<const shared::misc::Response>(this, &LoginPresenter::onResponse));
    model_->qrCodeRequestResult.disconnect(
        utils::makeSignalSlot<const LoginQrCodeRequestResult>(this, &LoginPresenter::onQrCodeRequestResult));
    model_->qrScanStatusResult.disconnect(
        utils::makeSignalSlot<const LoginQrScanStatusResult>(this, &LoginPresenter::onQrScanStatusResult));
    model_->loginResult.disconnect(
        utils::makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(this, &LoginPresenter::onUserLoginInfo));
}

void LoginPresenter::reportLoginPageShown() { shared::reporting::reportPageView("login", false); }

// There is a single pending action: a second blocked one replaces the first. Callers store their
// input before coming here, because confirmUserAgreement() passes none.
void LoginPresenter::blockForAgreement(PendingAction action) {
    pendingAction_ = action;
    view_->showUserAgreementDialog();
}

void LoginPresenter::requestSmsCode(const std::string& areaCode, const std::string& phone, bool agreementAccepted) {
    report("click_login_next");
    // The length rule is for "+86" only: 10 characters are refused there but pass with "+1", where
    // just an empty number is refused. Characters are counted, not checked for being digits.
    if (phone.empty() || (areaCode == "+86" && phone.size() != kMainlandPhoneLength)) {
        ORVO_LOG_WARN(kTag) << "sms_code_request result=blocked reason=invalid_phone phone_length=" << phone.size();
        view_->showInvalidPhoneHint();
        return;
    }
    areaCode_ = areaCode;
    phone_ = phone;
    if (agreementAccepted) {
        sendSmsCodeRequest();
        return;
    }
    ORVO_LOG_INFO(kTag) << "sms_code_request result=blocked reason=user_agreement";
    blockForAgreement(kSmsCode);
}

void LoginPresenter::sendSmsCodeRequest() {
    ORVO_LOG_INFO(kTag) << "sms_code_request result=started";
    // The model may publish its response within this call, and then the window sees the error
    // before onSmsCodeRequested().
    if (model_) model_->requestSmsCode(withoutLeadingPlus(areaCode_), phone_);
    view_->onSmsCodeRequested();
}

void LoginPresenter::onSmsCodeTextChanged(const std::string& code) {
    view_->setLoginButtonEnabled(code.size() == kSmsCodeLength);
}

void LoginPresenter::submitSmsLogin(const std::string& areaCode, const std::string& phone, const std::string& code,
                                    bool agreementAccepted) {
    // A wrong length returns before anything is stored, so an action already waiting for the
    // agreement keeps its input.
    if (code.size() != kSmsCodeLength) {
        ORVO_LOG_WARN(kTag) << "sms_login result=blocked reason=invalid_code_length length=" << code.size();
        return;
    }
    areaCode_ = areaCode;
    phone_ = phone;
    smsCode_ = code;
    if (agreementAccepted) {
        sendSmsLogin();
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_submit result=blocked reason=user_agreement type=sms";
    blockForAgreement(kSmsLogin);
}

void LoginPresenter::sendSmsLogin() {
    // Comes before the model call because a login result can be published inside loginBySms(), and
    // the busy state must not follow it.
    view_->disableLoginButton();
    ORVO_LOG_INFO(kTag) << "login_request result=started type=sms";
    shared::reporting::reportFields("input_verify_code_finish",
                                    shared::reporting::ReportFields().add("page_name", "verify_code"), false);
    if (model_ && !model_->loginBySms(withoutLeadingPlus(areaCode_), phone_, smsCode_)) view_->showSmsRequestMismatch();
}

void LoginPresenter::submitPoboTokenLogin(const std::string& token, bool agreementAccepted) {
    // Stored even when the agreement is missing, since sendPoboLogin() takes the token from the
    // member.
    poboToken_ = token;
    if (agreementAccepted) {
        sendPoboLogin();
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_submit result=blocked reason=user_agreement type=pobo_token";
    blockForAgreement(kPoboLogin);
}

void LoginPresenter::sendPoboLogin() {
    ORVO_LOG_INFO(kTag) << "login_request result=started type=pobo_token";
    view_->onPoboLoginStarted();
    report("click_login_pobo_login_button_show");
    if (model_) model_->loginByPoboToken(poboToken_);
}

void LoginPresenter::submitZoTokenLogin(const std::string& token, bool agreementAccepted) {
    zoToken_ = token;
    if (agreementAccepted) {
        sendZoLogin();
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_submit result=blocked reason=user_agreement type=zo_token";
    blockForAgreement(kZoLogin);
}

void LoginPresenter::sendZoLogin() {
    ORVO_LOG_INFO(kTag) << "login_request result=started type=zo_token";
    view_->onZoLoginStarted();
    if (model_) model_->loginByZoToken(zoToken_);
}

void LoginPresenter::confirmUserAgreement() {
    const int pending = pendingAction_;
    // Cleared before the action runs: one confirmation starts one action, and a second one ends in
    // the default branch. Clearing afterwards could also wipe an action parked in the meantime.
    pendingAction_ = kNone;
    switch (pending) {
        case kSmsCode:
            view_->acceptAgreementOnPhonePage();
            sendSmsCodeRequest();
            return;
        case kSmsLogin:
            view_->acceptAgreementOnPhonePage();
            sendSmsLogin();
            return;
        case kPoboLogin:
            view_->acceptAgreementOnPoboPage();
            sendPoboLogin();
            return;
        case kZoLogin:
            view_->acceptAgreementOnZoPage();
            sendZoLogin();
            return;
        default: ORVO_LOG_WARN(kTag) << "user_agreement_confirm result=ignored reason=no_pending_action";
    }
}

void LoginPresenter::switchToPhoneLoginFromPobo() {
    view_->showPhoneLoginPage();
    report("click_login_pobo_login_phonenum");
}

void LoginPresenter::openPhoneLoginPage() { view_->showPhoneLoginPage(); }

std::vector<std::wstring> LoginPresenter::recentPhones() const {
    return model_ ? model_->recentPhones() : std::vector<std::wstring>();
}

void LoginPresenter::removeRecentPhone(const std::wstring& phone) {
    if (model_) model_->removeRecentPhone(phone);
}

// --- QR code ---

void LoginPresenter::showQr(int state, const std::string& jumpUrl) {
    // refreshQrCode() decides by this state whether the old code was scanned, so state changes go
    // through here rather than straight to the window.
    qrState_ = state;
    view_->showQrCode(LoginQrCodeDisplay{state, jumpUrl});
}

void LoginPresenter::refreshQrCode() {
    if (qrState_ == kQrScanned) settledQrUrl_ = qrJumpUrl_;
    // Set before the model is called so that an immediate answer matches. The counter is
    // incremented first, so the first id is 1 and 0 stays free for "no request yet".
    qrRequestId_ = ++qrRequestCounter;
    ORVO_LOG_INFO(kTag) << "qr_code_refresh result=requested request_id=" << qrRequestId_;
    showQr(kQrLoading);
    if (model_) model_->requestQrCode(qrRequestId_);
}

void LoginPresenter::onQrCodeRequestResult(const LoginQrCodeRequestResult& result) {
    if (result.requestId != qrRequestId_) return;
    if (!result.success) {
        ORVO_LOG_WARN(kTag) << "qr_code_request result=failed";
        showQr(kQrFailed);
        return;
    }
    qrJumpUrl_ = result.jumpUrl;
    qrCredential_ = result.credential;
    showQr(kQrShown, qrJumpUrl_);
    if (model_) model_->queryQrScanStatus(qrRequestId_, qrJumpUrl_, qrCredential_, LoginQrScanStatus::kWaitingScan);
}

void LoginPresenter::onQrScanStatusResult(const LoginQrScanStatusResult& result) {
    // The id drops answers from before a refresh, the URL those for another code, and the settled
    // URL those for a code already scanned when it was refreshed.
    if (result.requestId != qrRequestId_ || result.jumpUrl != qrJumpUrl_ || result.jumpUrl == settledQrUrl_) return;
    switch (result.status) {
        case LoginQrScanStatus::kWaitingScan:
            // Each waiting answer triggers the next poll and leaves the window alone; returning
            // without a query would end the polling.
            if (model_) model_->queryQrScanStatus(result.requestId, qrJumpUrl_, qrCredential_, result.status);
            return;
        case LoginQrScanStatus::kScannedAwaitingConfirm:
            ORVO_LOG_INFO(kTag) << "qr_scan_status state=scanned_awaiting_confirm";
            showQr(kQrScanned);
            if (model_) model_->queryQrScanStatus(result.requestId, qrJumpUrl_, qrCredential_, result.status);
            return;
        case LoginQrScanStatus::kCanceled:
            ORVO_LOG_INFO(kTag) << "qr_scan_status state=canceled";
            // After a scan the state is kQrScanned, so this refresh also settles the canceled URL.
            refreshQrCode();
            return;
        case LoginQrScanStatus::kConfirmed:
            ORVO_LOG_INFO(kTag) << "login_request result=started type=qr_code";
            if (model_) model_->loginByQrCode(qrCredential_, qrJumpUrl_);
            return;
        case LoginQrScanStatus::kExpired:
            ORVO_LOG_INFO(kTag) << "qr_scan_status state=expired";
            showQr(kQrExpired);
            return;
        // A status without a case of its own is shown as failed and ends the polling.
        default: showQr(kQrFailed);
    }
}

// --- Results ---

void LoginPresenter::onUserLoginInfo(const shared::misc::user_login::UserLoginInfo& info) {
    const bool ok = info.errorCode == 0;
    switch (info.loginType) {
        case 2:
            ok ? view_->onLoginSucceeded(info) : view_->onSmsLoginFailed(info);
            return;
        case 3:
            ok ? view_->onLoginSucceeded(info) : view_->onQrLoginFailed(info);
            return;
        case 5:
            // Both token logins hand over success and failure through one bool and do not call
            // onLoginSucceeded() here; the error code goes into the reported event.
            view_->onPoboLoginResult(ok);
            shared::reporting::reportFields("show_login_pobo_login_result",
                                            shared::reporting::ReportFields().add("content_string", info.errorCode),
                                            false);
            return;
        case 6:
            view_->onZoLoginResult(ok);
            shared::reporting::reportFields("show_login_zob_login_result",
                                            shared::reporting::ReportFields().add("content_string", info.errorCode),
                                            false);
            return;
        default: return;
    }
}

void LoginPresenter::onResponse(const shared::misc::Response& response) {
    // Both levels have to succeed: HTTP 200 with code 1001 is a failure, displayed with status
    // "200" and the response's message.
    if (response.httpCode == 200 && response.code == 0) {
        view_->showResponseError(LoginResponseDisplay{true, {}, {}});
        return;
    }
    view_->showResponseError(LoginResponseDisplay{false, utils::string::utf8ToWide(response.message),
                                                  std::to_wstring(response.httpCode)});
}
