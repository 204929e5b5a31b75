// The login model's own backend requests: the account's information and the
// requests that precede a login (SMS code, account token checks, login QR
// code and its scan status). Replies are copied on the business API's thread
// and handled on the GUI thread.

#include "client_core/login/model/login_model.h"

#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace {

constexpr const char* kTag = "Client.Login";
constexpr int32_t kQrCodeExpired = 1190;

void retryDeviceInitialisation() {
    auto* core = client_core::ClientCore::instance();
    if (core && core->ipcSvrProxy()) core->ipcSvrProxy()->retryInitDevice();
}

}  // namespace

// --- User information ---

void LoginModel::queryUserInfo(UserInfoCallback callback) {
    if (callback) userInfoWaiters_.push_back(std::move(callback));
    if (userInfoQueryInFlight_) {
        ORVO_LOG_INFO(kTag) << "user_info_query result=coalesced refresh_pending=" << userInfoRefreshPending_;
        return;
    }
    userInfoQueryInFlight_ = true;
    userInfoRefreshPending_ = false;
    ORVO_LOG_INFO(kTag) << "user_info_query result=started";
    const std::string requestedUserId = userId();
    const uint64_t generation = userInfoGeneration_;
    userInfoApi_->getUserInfo(weakCallback([this, requestedUserId, generation](const UserInfo& reply) {
        postToModel([this, requestedUserId, generation, reply] {
            handleUserInfoResponse(requestedUserId, generation, reply);
        });
    }));
}

void LoginModel::refreshUserInfo() {
    if (!userInfoQueryInFlight_) {
        queryUserInfo({});
        return;
    }
    userInfoRefreshPending_ = true;
    ORVO_LOG_INFO(kTag) << "user_info_query result=refresh_pending reason=state_changed";
}

int64_t LoginModel::coinBalance() const { return hasUserInfo_ ? static_cast<int64_t>(userInfo_.coinBalance) : 0; }

bool LoginModel::isRealNameVerified() const { return hasUserInfo_ && userInfo_.isVerifiedRealname; }

void LoginModel::handleUserInfoResponse(const std::string& requestedUserId, uint64_t generation,
                                        const UserInfo& reply) {
    if (generation != userInfoGeneration_) {
        ORVO_LOG_WARN(kTag) << "user_info_query result=discarded reason=stale_generation";
        return;
    }
    if (userInfoRefreshPending_) {
        userInfoQueryInFlight_ = false;
        ORVO_LOG_INFO(kTag) << "user_info_query result=discarded reason=newer_refresh follow_up=true";
        queryUserInfo({});
        return;
    }
    UserInfo result = reply;
    if (shared::business_api::resultCode(result) == 0 && loginIdentityState() == LoginIdentityState::kUser) {
        const bool ownAccount = !requestedUserId.empty() && result.userId == requestedUserId &&
                                result.userId == userId();
        if (!ownAccount) {
            result.code = -1;
            result.msg = "user_id_mismatch";
            ORVO_LOG_WARN(kTag) << "user_info_query result=failed reason=user_id_mismatch";
        }
    }
    if (shared::business_api::resultCode(result) == 0) {
        userInfo_ = result;
        hasUserInfo_ = true;
        loginInfo_.nickName = result.nickname;
        userInfoUpdated.emit(this, userInfo_);
        ORVO_LOG_INFO(kTag) << "user_info_query result=success http_code=" << result.http_code;
    } else {
        ORVO_LOG_WARN(kTag) << "user_info_query result=failed http_code=" << result.http_code
                            << " code=" << shared::business_api::resultCode(result);
    }
    userInfoQueryInFlight_ = false;
    completeUserInfoWaiters(result);
}

void LoginModel::completeUserInfoWaiters(const UserInfo& reply) {
    std::vector<UserInfoCallback> waiters;
    waiters.swap(userInfoWaiters_);
    for (auto& waiter : waiters) {
        if (waiter) waiter(reply);
    }
}

void LoginModel::discardUserInfoWaiters(const char* reason) {
    if (userInfoWaiters_.empty()) return;
    const size_t count = userInfoWaiters_.size();
    userInfoWaiters_.clear();
    ORVO_LOG_WARN(kTag) << "user_info_query result=discarded reason=" << reason << " dropped_count=" << count;
}

void LoginModel::onAccountChanged() {
    ++userInfoGeneration_;
    userInfoQueryInFlight_ = false;
    userInfoRefreshPending_ = false;
    discardUserInfoWaiters("account_changed");
    userInfo_ = UserInfo{};
    hasUserInfo_ = false;
    ORVO_LOG_INFO(kTag) << "user_info_lifecycle result=account_changed generation=" << userInfoGeneration_;
}

void LoginModel::onLoggedOut() {
    userInfo_ = UserInfo{};
    hasUserInfo_ = false;
    userInfoRefreshPending_ = false;
    discardUserInfoWaiters("logged_out");
}

// --- SMS code ---

void LoginModel::requestSmsCode(const std::string& countryCode, const std::string& phone) {
    if (phone.empty()) {
        ORVO_LOG_WARN(kTag) << "sms_code_request result=blocked reason=empty_phone";
        return;
    }
    if (isDeviceReady()) {
        realRequestSmsCode(countryCode, phone);
        shared::reporting::reportFields("client_heart_beat", true);
        return;
    }
    ORVO_LOG_WARN(kTag) << "sms_code_request result=failed reason=device_not_initialized";
    retryDeviceInitialisation();
    smsCodeResult.emit(this, shared::misc::Response{-1, -1, {}});
}

void LoginModel::realRequestSmsCode(const std::string& countryCode, const std::string& phone) {
    ORVO_LOG_INFO(kTag) << "sms_code_request result=requested";
    smsCountryCode_ = countryCode;
    smsPhone_ = phone;
    shared::business_api::requestSmsCode(
        countryCode, phone, weakCallback([this](const shared::business_api::CommonResponse& reply) {
            postToModel([this, reply] {
                if (reply.code != 0) {
                    ORVO_LOG_ERROR(kTag) << "sms_code_request result=failed http_code=" << reply.http_code
                                         << " code=" << reply.code;
                } else {
                    ORVO_LOG_INFO(kTag) << "sms_code_request result=success http_code=" << reply.http_code
                                        << " code=" << reply.code;
                }
                smsCodeResult.emit(this, shared::misc::Response{reply.http_code, reply.code, reply.msg});
                shared::reporting::reportFields("client_heart_beat", true);
            });
        }));
}

// --- Account token checks ---

void LoginModel::checkPoboToken(const std::string& token) {
    if (token.empty()) {
        ORVO_LOG_ERROR(kTag) << "account_token_check result=failed type=pobo reason=empty_token";
        poboTokenCheckResult.emit(this, std::string());
        return;
    }
    if (isDeviceReady()) {
        realCheckPoboToken(token);
        return;
    }
    ORVO_LOG_WARN(kTag) << "account_token_check result=failed type=pobo reason=device_not_initialized";
    retryDeviceInitialisation();
    poboTokenCheckResult.emit(this, std::string());
}

void LoginModel::realCheckPoboToken(const std::string& token) {
    ORVO_LOG_INFO(kTag) << "account_token_check result=requested type=pobo";
    shared::reporting::reportFields("show_login_pobo_getinfo_start", false);
    shared::business_api::checkPoboToken(
        token, weakCallback([this](const shared::business_api::CheckTokenResponse& reply) {
            postToModel([this, reply] {
                const int32_t code = shared::business_api::resultCode(reply);
                if (reply.mobile.empty() || code != 0) {
                    ORVO_LOG_WARN(kTag) << "account_token_check result=failed type=pobo http_code="
                                        << reply.http_code << " code=" << code
                                        << " has_mobile=" << !reply.mobile.empty();
                } else {
                    ORVO_LOG_INFO(kTag) << "account_token_check result=success type=pobo http_code="
                                        << reply.http_code << " has_mobile=true";
                }
                poboTokenCheckResult.emit(this, reply.mobile);
                shared::reporting::reportFields("show_login_pobo_getinfo_result",
                                                shared::reporting::ReportFields().add("content_string", code), false);
            });
        }));
}

void LoginModel::checkZoAccToken(const std::string& token, ZoAccTokenCheckContext context) {
    ORVO_LOG_INFO(kTag) << "account_token_check result=requested type=zo context="
                        << zoAccTokenCheckContextText(context);
    if (token.empty()) {
        ORVO_LOG_ERROR(kTag) << "account_token_check result=failed type=zo reason=empty_token";
        zoAccTokenCheckResult.emit(this, ZoAccTokenCheckResult{context, {}});
        return;
    }
    if (isDeviceReady()) {
        realCheckZoAccToken(token, context);
        return;
    }
    ORVO_LOG_WARN(kTag) << "account_token_check result=failed type=zo reason=device_not_initialized";
    retryDeviceInitialisation();
    zoAccTokenCheckResult.emit(this, ZoAccTokenCheckResult{context, {}});
}

void LoginModel::realCheckZoAccToken(const std::string& token, ZoAccTokenCheckContext context) {
    shared::reporting::reportFields("show_login_zob_getinfo_start", false);
    shared::business_api::checkZoAccToken(
        token, weakCallback([this, context](const shared::business_api::CheckTokenResponse& reply) {
            postToModel([this, context, reply] {
                const int32_t code = shared::business_api::resultCode(reply);
                const std::string contextText = zoAccTokenCheckContextText(context);
                if (reply.mobile.empty() || code != 0) {
                    ORVO_LOG_WARN(kTag) << "account_token_check result=failed type=zo context=" << contextText
                                        << " http_code=" << reply.http_code << " code=" << code
                                        << " has_mobile=" << !reply.mobile.empty();
                } else {
                    ORVO_LOG_INFO(kTag) << "account_token_check result=success type=zo context=" << contextText
                                        << " http_code=" << reply.http_code << " has_mobile=true";
                }
                zoAccTokenCheckResult.emit(this, ZoAccTokenCheckResult{context, reply.mobile});
                shared::reporting::ReportFields fields;
                fields.add("content_string", code);
                if (!reply.mobile.empty()) fields.add("content2_string", reply.mobile);
                shared::reporting::reportFields("show_login_zob_getinfo_result", std::move(fields), false);
            });
        }));
}

// --- Login QR code ---

void LoginModel::requestQrCode(uint64_t requestId) {
    ORVO_LOG_INFO(kTag) << "qr_code_request result=started request_id=" << requestId;
    shared::business_api::ZrbBusinessEntry::instance().getLoginQrCode(
        weakCallback([this, requestId](const shared::business_api::QrCodeInfo& reply) {
            postToModel([this, requestId, reply] {
                const int32_t code = shared::business_api::resultCode(reply);
                LoginQrCodeRequestResult result{requestId, false, reply.jumpUrl, reply.qrcodeId};
                result.success = !reply.qrcodeId.empty() && !reply.jumpUrl.empty() && code == 0;
                if (result.success) {
                    ORVO_LOG_INFO(kTag) << "qr_code_request result=success request_id=" << requestId
                                        << " http_code=" << reply.http_code;
                } else {
                    ORVO_LOG_WARN(kTag) << "qr_code_request result=failed request_id=" << requestId
                                        << " http_code=" << reply.http_code << " code=" << code
                                        << " has_jump_url=" << !reply.jumpUrl.empty()
                                        << " credential_present=" << !reply.qrcodeId.empty();
                }
                qrCodeRequestResult.emit(this, result);
            });
        }));
}

void LoginModel::queryQrScanStatus(uint64_t requestId, const std::string& jumpUrl, const std::string& token,
                                   LoginQrScanStatus status) {
    const int32_t value = static_cast<int32_t>(status);
    const int32_t loginStatus = (value >= 1 && value <= 3) ? value + 1 : 1;
    shared::business_api::ZrbBusinessEntry::instance().getScanQrCodeStatus(
        jumpUrl, token, loginStatus,
        weakCallback([this, requestId, jumpUrl](const shared::business_api::LoginQrCodeStatus& reply) {
            postToModel([this, requestId, jumpUrl, reply] {
                const int32_t code = shared::business_api::resultCode(reply);
                // A reply that could not be read (no network, a time-out)
                // echoes no address; it still answers this code's poll, and
                // the window must hear of the failure to offer a new code.
                const std::string& url = reply.qrcodeJumpUrl.empty() ? jumpUrl : reply.qrcodeJumpUrl;
                LoginQrScanStatusResult result{requestId, url, LoginQrScanStatus::kFailed};
                if (code == kQrCodeExpired) {
                    result.status = LoginQrScanStatus::kExpired;
                } else if (code != 0 || reply.status < 1 || reply.status > 4) {
                    ORVO_LOG_WARN(kTag) << "qr_scan_status result=failed request_id=" << requestId
                                        << " http_code=" << reply.http_code << " code=" << code
                                        << " status=" << reply.status;
                } else {
                    result.status = static_cast<LoginQrScanStatus>(reply.status - 1);
                }
                qrScanStatusResult.emit(this, result);
            });
        }));
}
