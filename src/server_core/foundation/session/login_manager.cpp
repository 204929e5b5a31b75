/*
 * Carries out user logins, automatic login, logout and guest creation through the business API,
 * and keeps the resulting account in `info_` and in the stored business data. Replies are moved to
 * the main loop before they touch that state. `loginState_` and `guestState_` share one scheme: 0
 * while a request runs, 1 when it succeeded, -1 otherwise. User and guest are tracked separately,
 * so one can be ready without the other. A generation counter discards automatic login replies
 * that belong to an earlier account, and a renewable guard does the same for guest requests.
 */
#include "server_core/foundation/session/login_manager.h"

#include <chrono>

#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/report_fields.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Auth";
constexpr int32_t kAutoLoginType = 1;
constexpr int32_t kGuestLoginType = 7;
constexpr int32_t kCodeAuthExpired = 1120;
// Counts requests in total, the first one included, so a guest creation that keeps failing waits
// `kGuestRetryDelay` twice.
constexpr int kGuestAttempts = 3;
constexpr auto kAutoLoginRetryDelay = std::chrono::milliseconds(1000);
constexpr auto kGuestRetryDelay = std::chrono::milliseconds(2000);

// Codes that make automatic login give up at once and clear the credentials; other failures are
// retried with the same ones.
bool isInvalidCredentialCode(int32_t code) { return code == 1001 || code == 1002 || code == kCodeAuthExpired; }

}  // namespace

// What an automatic login was started with; the completion is null for the
// plain form.
struct LoginManager::AutoLoginRequest {
    // The value of `loginGeneration_` when the request was sent. A reply is used only while the
    // two are still equal.
    uint64_t generation = 0;
    std::string token;
    std::string userId;
    std::shared_ptr<Completion> completion;
};

LoginManager::LoginManager(foundation::ControlledState& state, shared::business_state::BusinessData& data,
                           utils::thread_runtime::ITaskRunner& mainLoop,
                           foundation::ControlledSessionServices& services)
    : state_(state),
      data_(data),
      mainLoop_(mainLoop),
      services_(services),
      guestAttempts_(utils::thread_runtime::makeWeakCallbackSource()) {}

LoginManager::~LoginManager() {
    // Comes first, so that replies and delayed retries still under way no longer reach this
    // object. Guest completions still waiting are then dropped without being called.
    invalidateWeakCallbacks();
    std::lock_guard<std::mutex> lock(guestCompletionsMutex_);
    guestCompletions_.clear();
}

template <typename Reply>
std::function<void(const Reply&)> LoginManager::onMainLoop(std::function<void(const Reply&)> handler) {
    // Wrapped twice because the manager can go away at two moments: before the reply arrives, and
    // while the posted task waits in the loop. The reply is copied since the task runs after the
    // reference it came from may have ended.
    return weakCallback([this, handler = std::move(handler)](const Reply& reply) {
        mainLoop_.postTask(weakCallback([handler, copy = reply] { handler(copy); }));
    });
}

// ---- credential logins ----

void LoginManager::login(const std::string& countryCode, const std::string& phoneNumber, const std::string& code) {
    if (code.empty()) {
        ORVO_LOG_WARN(kTag) << "login_request result=rejected type=sms reason=empty_credential";
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_request result=started type=sms country_code=" << countryCode;
    // The three values are the type reported to listeners, the name used in the log, and whether
    // code 1120 clears the credentials. An sms login answered with 1120 therefore wipes the stored
    // account, while a pobo_token login with the same answer only ends in state -1.
    startCredentialLogin(CredentialLogin{2, "sms", true}, [=](auto callback) {
        shared::business_api::loginByPhone(countryCode, phoneNumber, code, callback);
    });
}

void LoginManager::loginByQrCode(const std::string& jumpUrl, const std::string& token) {
    if (jumpUrl.empty() || token.empty()) {
        ORVO_LOG_WARN(kTag) << "login_request result=rejected type=qr_code reason=credential_missing has_jump_url="
                            << !jumpUrl.empty() << " credential_present=" << !token.empty();
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_request result=started type=qr_code";
    startCredentialLogin(CredentialLogin{3, "qr_code", true},
                         [=](auto callback) { shared::business_api::loginByQrCode(jumpUrl, token, callback); });
}

void LoginManager::loginByPoboToken(const std::string& token) {
    if (token.empty()) {
        ORVO_LOG_WARN(kTag) << "login_request result=rejected type=pobo_token reason=credential_missing";
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_request result=started type=pobo_token";
    startCredentialLogin(CredentialLogin{5, "pobo_token", false},
                         [=](auto callback) { shared::business_api::loginByPoboToken(token, callback); });
}

void LoginManager::loginByZoAccToken(const std::string& token) {
    if (token.empty()) {
        ORVO_LOG_WARN(kTag) << "login_request result=rejected type=zo_token reason=credential_missing";
        return;
    }
    ORVO_LOG_INFO(kTag) << "login_request result=started type=zo_token";
    startCredentialLogin(CredentialLogin{6, "zo_token", false},
                         [=](auto callback) { shared::business_api::loginByZoAccToken(token, callback); });
}

void LoginManager::startCredentialLogin(
    const CredentialLogin& kind,
    const std::function<void(std::function<void(const shared::business_api::LoginResponse&)>)>& send) {
    // Marks a login as running, so that an `autoLogin` call made before the reply does not send a
    // request of its own.
    loginState_ = 0;
    send(onMainLoop<shared::business_api::LoginResponse>(
        [this, kind](const shared::business_api::LoginResponse& reply) { handleCredentialReply(kind, reply); }));
}

void LoginManager::handleCredentialReply(const CredentialLogin& kind,
                                         const shared::business_api::LoginResponse& reply) {
    const int32_t code = shared::business_api::resultCode(reply);
    if (code != 0) {
        ORVO_LOG_WARN(kTag) << "login_request result=failed type=" << kind.name << " http_code=" << reply.http_code
                            << " code=" << code;
    } else {
        ORVO_LOG_INFO(kTag) << "login_request result=success type=" << kind.name << " http_code=" << reply.http_code;
    }
    // Recorded for success and failure alike, so that a later `respondLogin` carries the latest
    // credential result.
    info_.errorCode = code;
    info_.errorMsg = reply.msg;
    if (code != 0) {
        // `clearCredentials` sets the state to -1 itself. Other failures keep the stored token and
        // user id, so a mistyped code does not cost the user an account saved earlier.
        if (kind.clearOnExpired && code == kCodeAuthExpired) {
            clearCredentials();
        } else {
            loginState_ = -1;
        }
    } else {
        // Makes an automatic login still waiting for its reply out of date, so it cannot overwrite
        // the account stored here.
        ++loginGeneration_;
        loginState_ = 1;
        // The stored data and `info_` are filled before `applyLoginState`, which reads the user id
        // from both: `info_` for the services and the stored data for the reporting context.
        data_.setToken(reply.token);
        data_.setUserId(reply.userId);
        info_.token = reply.token;
        info_.userId = reply.userId;
        info_.nickName = reply.nickname;
        applyLoginState(true);
    }
    // The last value is false only for an automatic login that ran out of retries. Credential
    // logins are not retried, so they pass true.
    const shared::misc::user_login::UserLoginResult result{kind.type, loginState_ == 1, true};
    loginCompleted.emit(this, result);
}

// ---- automatic login ----

bool LoginManager::autoLogin() { return startAutoLogin(nullptr); }

bool LoginManager::autoLogin(const Completion& completion) {
    return startAutoLogin(std::make_shared<Completion>(completion));
}

bool LoginManager::startAutoLogin(const std::shared_ptr<Completion>& completion) {
    AutoLoginRequest request{0, data_.getToken(), data_.getUserId(), completion};
    // Both values are needed. Returning false means that no request was sent and that the
    // completion will not be called.
    if (request.token.empty() || request.userId.empty()) {
        ORVO_LOG_INFO(kTag) << "auto_login result=skipped reason=credentials_missing credential_present="
                            << !request.token.empty() << " identity_present=" << !request.userId.empty();
        return false;
    }
    if (loginState_ == 0 || loginState_ == 1) {
        ORVO_LOG_INFO(kTag) << "auto_login result=skipped reason=state state=" << loginState_;
        applyLoginState(true);
        return true;
    }
    // The two forms count their failures separately, so retries of one do not use up those of the
    // other.
    const int32_t attempts = completion ? callbackAutoLoginAttempts_ : plainAutoLoginAttempts_;
    ORVO_LOG_INFO(kTag) << "auto_login result=started attempt=" << attempts + 1;
    loginState_ = 0;
    // Taking a new generation also invalidates the reply of any automatic login sent before.
    request.generation = ++loginGeneration_;
    shared::business_api::setLoginIdentity(request.token, request.userId);
    ORVO_LOG_INFO(kTag) << "auto_login_identity result=activated credential_present=true identity_present=true";
    shared::business_api::getUserInfo(request.token, request.userId,
                                      onMainLoop<shared::business_api::GetUserInfoResponse>(
                                          [this, request](const shared::business_api::GetUserInfoResponse& reply) {
                                              handleAutoLoginReply(request, reply);
                                          }));
    return true;
}

void LoginManager::handleAutoLoginReply(const AutoLoginRequest& request,
                                        const shared::business_api::GetUserInfoResponse& reply) {
    // For example, a request sent as generation 4 is dropped if a credential login has moved the
    // counter to 5 meanwhile. Nothing is changed and no one is notified, because the state now
    // belongs to the other account.
    if (request.generation != loginGeneration_) {
        ORVO_LOG_INFO(kTag) << "auto_login result=discarded reason=account_changed";
        return;
    }
    const bool plain = !request.completion;
    int32_t& attempts = plain ? plainAutoLoginAttempts_ : callbackAutoLoginAttempts_;
    // The limit is compared with `>` before the counter goes up. From a counter of 0 the plain
    // form retries after failures one to five and gives up on the sixth, when `attempts` is 5; the
    // callback form gives up on the eleventh.
    const int32_t limit = plain ? 4 : 9;
    const int32_t code = shared::business_api::resultCode(reply);
    if (code == 0) {
        ORVO_LOG_INFO(kTag) << "auto_login result=success http_code=" << reply.http_code << " attempt=" << attempts + 1;
        loginState_ = 1;
        info_.token = request.token;
        info_.userId = request.userId;
        info_.nickName = reply.nickname;
        // Only the plain form updates the error fields; the callback form leaves the last recorded
        // result in place.
        if (plain) {
            info_.errorCode = 0;
            info_.errorMsg = reply.msg;
        }
        return finishAutoLogin(request.completion, true, false);
    }
    if (isInvalidCredentialCode(code)) {
        ORVO_LOG_WARN(kTag) << "auto_login result=failed http_code=" << reply.http_code << " code=" << code
                            << " attempt=" << attempts + 1 << " retry_scheduled=false action=clear_credentials";
        attempts = 0;
        clearCredentials();
        return finishAutoLogin(request.completion, false, false);
    }
    // Running out of retries keeps the stored credentials, unlike a rejected token, so a later
    // `autoLogin` can try them again.
    if (attempts > limit) {
        ORVO_LOG_ERROR(kTag) << "auto_login result=failed http_code=" << reply.http_code << " code=" << code
                             << " attempt=" << attempts + 1 << " retry_scheduled=false reason=retry_exhausted";
        attempts = 0;
        loginState_ = -1;
        return finishAutoLogin(request.completion, false, true);
    }
    ++attempts;
    ORVO_LOG_WARN(kTag) << "auto_login result=failed http_code=" << reply.http_code << " code=" << code
                        << " attempt=" << attempts << " retry_scheduled=true";
    // The state stays 0 during the wait and is set to -1 just before the restart, because
    // `startAutoLogin` takes 0 for a login in progress and would send nothing. The restart reads
    // the credentials from the stored data again.
    mainLoop_.postDelayedTask(weakCallback([this, completion = request.completion] {
                                  loginState_ = -1;
                                  startAutoLogin(completion);
                              }),
                              kAutoLoginRetryDelay);
}

void LoginManager::finishAutoLogin(const std::shared_ptr<Completion>& completion, bool loggedIn, bool exhausted) {
    // With a completion the result goes to it alone: `loginCompleted` is not emitted, and a
    // failure does not go through `applyLoginState`.
    if (completion) {
        if (loggedIn) applyLoginState(true);
        (*completion)(loggedIn);
        return;
    }
    applyLoginState(loggedIn);
    const shared::misc::user_login::UserLoginResult result{kAutoLoginType, loggedIn, !exhausted};
    loginCompleted.emit(this, result);
}

// ---- logout ----

void LoginManager::logout() {
    ORVO_LOG_INFO(kTag) << "logout_request result=started";
    shared::business_api::logout(
        onMainLoop<shared::business_api::CommonResponse>([this](const shared::business_api::CommonResponse& reply) {
            const int32_t code = shared::business_api::resultCode(reply);
            if (code != 0) {
                ORVO_LOG_WARN(kTag) << "logout_request result=failed http_code=" << reply.http_code << " code=" << code
                                    << " action=clear_local_state";
            } else {
                ORVO_LOG_INFO(kTag) << "logout_request result=success http_code=" << reply.http_code;
            }
            // Local credentials go whether or not the backend accepted the logout, so a failed
            // request cannot leave the user signed in here. This precedes `loggedOut`, so
            // listeners already find the cleared state.
            clearCredentials();
            loggedOut.emit(this);
            shared::reporting::reportFields(
                code == 0 ? "logout_success" : "logout_fail",
                shared::reporting::ReportFields().add("code", static_cast<int>(code)).add("msg", reply.msg), true);
        }));
}

// ---- guest ----

void LoginManager::requestGuest(Completion completion) {
    ORVO_LOG_INFO(kTag) << "guest_create result=requested state=" << guestState_;
    if (guestState_ == 1) {
        ORVO_LOG_INFO(kTag) << "guest_create result=success reason=already_logged_in";
        completion(true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(guestCompletionsMutex_);
        // Queued before the state is checked, so a request that arrives while a creation is
        // running is answered by that creation.
        guestCompletions_.push_back(std::move(completion));
    }
    if (guestState_ == 0) {
        ORVO_LOG_INFO(kTag) << "guest_create result=buffered reason=already_in_progress";
        return;
    }
    guestState_ = 0;
    // Renewing before taking the guard ties this series of attempts to a fresh guard. The same
    // guard is passed on from attempt to attempt, so the whole series can be cancelled together.
    guestAttempts_->renew();
    createGuest(guestAttempts_->makeGuard(), kGuestAttempts);
}

void LoginManager::createGuest(const utils::thread_runtime::CallbackGuardPtr& guard, int remainingAttempts) {
    // Checked here and again on the reply, since `resetGuest` can come during the retry delay as
    // well as during the request.
    if (!utils::thread_runtime::isGuardAlive(guard)) {
        ORVO_LOG_INFO(kTag) << "guest_create_attempt result=cancelled reason=request_expired";
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    ORVO_LOG_INFO(kTag) << "guest_create_attempt result=started remaining_attempts=" << remainingAttempts;
    shared::business_api::createGuest(onMainLoop<shared::business_api::CreateGuestResponse>(
        [this, guard, remainingAttempts, start](const shared::business_api::CreateGuestResponse& reply) {
            const auto durationMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (!utils::thread_runtime::isGuardAlive(guard)) {
                ORVO_LOG_INFO(kTag) << "guest_create_attempt result=cancelled reason=request_expired duration_ms="
                                    << durationMs;
                return;
            }
            const int32_t code = shared::business_api::resultCode(reply);
            if (code != 0) {
                // The state is already -1 while a retry waits, so a `requestGuest` call in that
                // time starts a new series of three attempts instead of joining this one.
                // Completions queued earlier stay in the list and get the new result.
                guestState_ = -1;
                // With three attempts the value runs 3, 2, 1, and the failure at 1 is the one
                // reported to the waiting callers.
                if (remainingAttempts > 1) {
                    ORVO_LOG_WARN(kTag) << "guest_create_attempt result=failed code=" << code
                                        << " retry_scheduled=1 remaining_attempts=" << remainingAttempts - 1
                                        << " duration_ms=" << durationMs;
                    mainLoop_.postDelayedTask(
                        weakCallback([this, guard, remainingAttempts] { createGuest(guard, remainingAttempts - 1); }),
                        kGuestRetryDelay);
                    return;
                }
                ORVO_LOG_ERROR(kTag) << "guest_create_attempt result=failed code=" << code
                                     << " retry_scheduled=0 remaining_attempts=0 duration_ms=" << durationMs;
                return completeGuest();
            }
            guestState_ = 1;
            // Drops the stored user token, without which `autoLogin` does not start.
            data_.setToken("");
            info_.guestToken = reply.token;
            info_.guestId = reply.guestId;
            // Stored before the refresh below, which takes the guest id from the stored data and
            // not from `info_`.
            data_.setGuestId(reply.guestId);
            refreshReportingContext();
            ORVO_LOG_INFO(kTag) << "guest_create_attempt result=success duration_ms=" << durationMs;
            completeGuest();
        }));
}

void LoginManager::completeGuest() {
    std::lock_guard<std::mutex> lock(guestCompletionsMutex_);
    const bool ready = guestState_ == 1;
    // All waiting callers get the same answer, and the list is then emptied so that none is called
    // twice.
    for (const Completion& completion : guestCompletions_) completion(ready);
    guestCompletions_.clear();
}

void LoginManager::resetGuest() {
    // Invalidated first, so a reply or retry still under way cannot bring back the guest being
    // removed. Waiting completions are discarded without a call.
    guestAttempts_->invalidate();
    {
        std::lock_guard<std::mutex> lock(guestCompletionsMutex_);
        guestCompletions_.clear();
    }
    guestState_ = -1;
    info_.guestId.clear();
    info_.guestToken.clear();
    data_.setGuestId("");
}

// ---- state ----

void LoginManager::respondLogin(int32_t loginType) {
    // The type, category and success flag describe this one answer, so they are set on a copy.
    // Success follows the requested type: type 7 looks at the guest state even when a user is
    // logged in.
    shared::misc::user_login::UserLoginInfo copy = info_;
    copy.loginType = loginType;
    copy.loginResultCategory = loginType == kGuestLoginType ? 2 : 1;
    copy.isLoginSuccess = loginType == kGuestLoginType ? guestState_ == 1 : loginState_ == 1;
    services_.respondLogin(copy);
}

void LoginManager::onDeviceInitialized(bool success, const std::string& clientId, const std::string& deviceId) {
    ORVO_LOG_INFO(kTag) << "device_initialization result=" << (success ? "success" : "failed")
                        << " client_id=" << clientId << " device_id=" << deviceId;
    // Kept in `info_` as well, so login answers sent later carry the device's identity.
    info_.isDeviceInited = success;
    info_.clientId = clientId;
    info_.deviceId = deviceId;
    services_.notifyDeviceInitialized(success, clientId, deviceId);
}

void LoginManager::applyLoginState(bool loggedIn) {
    ORVO_LOG_INFO(kTag) << "login_state result=applied logged_in=" << loggedIn;
    state_.setLoggedIn(loggedIn);
    services_.notifyLoginStateChanged(loggedIn, info_.userId, data_.getDeviceId(false));
    refreshReportingContext();
}

void LoginManager::resetLoginState() {
    // Discards the reply of an automatic login in flight, which would otherwise sign the user back
    // in after a logout. Guest and device fields are left untouched.
    ++loginGeneration_;
    loginState_ = -1;
    info_.token.clear();
    info_.userId.clear();
    info_.nickName.clear();
}

void LoginManager::clearCredentials() {
    shared::business_api::setLoginIdentity("", "");
    // Setting the user identity also drops the business API's guest
    // identity; a guest that is still ready keeps requesting with it.
    if (guestState_ == 1) shared::business_api::setGuestIdentity(info_.guestToken, info_.guestId);
    resetLoginState();
    data_.setToken("");
    data_.setUserId("");
    // Runs last because the context is built from the stored data, which has to be emptied first.
    refreshReportingContext();
}

void LoginManager::refreshReportingContext() {
    shared::reporting::ReportContext context;
    context.appVersion = shared::business_state::getShortAppVersion();
    context.channel = shared::environment::getInstallChannel();
    context.finalChannel = shared::environment::getLastInstallChannel();
    context.deviceId = data_.getDeviceId(false);
    context.userId = data_.getUserId();
    context.guestId = data_.getGuestId();
    shared::reporting::refreshContext(std::move(context));
}

}  // namespace host
