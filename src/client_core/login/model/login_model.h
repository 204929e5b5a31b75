#pragma once

// The GUI client's single source of the signed-in identity. It never signs
// in itself: the login commands go to orvo_server through the IPC proxy,
// and the model applies the login records, device-initialisation notices
// and logout notices the server sends back. It derives the identity state,
// keeps the business API's identity in step, remembers recently used phone
// numbers, fetches the requests that precede a login (SMS code, account
// token checks, login QR code and its scan status) and the account's
// information, and publishes every change.
//
// Threading: created, used and destroyed on the GUI thread. Business API
// replies arrive on its threads and are posted to the GUI thread as weak
// callbacks; replies that arrive after destruction are dropped. The user
// information replies also carry a generation and are dropped when the
// account changed meanwhile.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client_core/login/model/login_types.h"
#include "client_core/main/ipc_events.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_state/user_login.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class LoginModel : public ILoginIdentityModel, public utils::thread_runtime::WeakCallbackOwner {
public:
    using UserInfo = shared::business_api::GetUserInfoResponse;
    using UserInfoCallback = IUserInfoApi::Callback;
    static constexpr size_t kMaxRecentPhones = 5;

    // Uses the business API for the user information and follows the IPC
    // proxy of the client core.
    explicit LoginModel(std::string clientVersion);
    // `userInfoApi` is not owned. A detached model subscribes to no IPC signal.
    LoginModel(std::string clientVersion, IUserInfoApi* userInfoApi, bool detached);
    ~LoginModel() override;
    LoginModel(const LoginModel&) = delete;
    LoginModel& operator=(const LoginModel&) = delete;

    utils::Signal<const shared::misc::Response> smsCodeResult;
    utils::Signal<const LoginQrCodeRequestResult> qrCodeRequestResult;
    utils::Signal<const LoginQrScanStatusResult> qrScanStatusResult;
    utils::Signal<const std::string> poboTokenCheckResult;
    utils::Signal<const ZoAccTokenCheckResult> zoAccTokenCheckResult;
    utils::Signal<const IpcDeviceInited> deviceInitialized;
    utils::Signal<const shared::misc::user_login::UserLoginInfo> loginInfoChanged;
    utils::Signal<const UserInfo> userInfoUpdated;
    utils::Signal<const shared::misc::user_login::UserLoginInfo> loginResult;
    utils::Signal<> guestLoginFinished;
    utils::Signal<> autoLoginFinished;
    utils::Signal<> logoutNotified;

    // Login commands (sent through orvo_server).
    // False only when the phone or country code differ from the SMS code
    // request's; a missing request publishes a failed record and gives true.
    bool loginBySms(const std::string& countryCode, const std::string& phone, const std::string& code);
    void loginByPoboToken(const std::string& token);
    void loginByZoToken(const std::string& token);
    void loginByQrCode(const std::string& token, const std::string& jumpUrl);
    void requestAutoLogin();
    void logout();

    // Requests before a login (business backend); each publishes one result.
    void requestSmsCode(const std::string& countryCode, const std::string& phone);
    void checkPoboToken(const std::string& token);
    void checkZoAccToken(const std::string& token, ZoAccTokenCheckContext context);
    void requestQrCode(uint64_t requestId);
    void queryQrScanStatus(uint64_t requestId, const std::string& jumpUrl, const std::string& token,
                           LoginQrScanStatus status);

    // The account's information: one query in flight, later callers wait
    // for the same reply. An empty callback only triggers the query.
    void queryUserInfo(UserInfoCallback callback);
    void refreshUserInfo();
    int64_t coinBalance() const;
    bool isRealNameVerified() const;

    // Identity accessors.
    LoginIdentityState loginIdentityState() const override;
    std::string userId() const;
    std::string uuid() const;
    std::string deviceId() const;
    std::string guestId() const { return loginInfo_.guestId; }
    std::wstring nickName() const;
    std::wstring displayName() const;
    bool isLoginSuccess() const { return loginInfo_.isLoginSuccess; }
    int32_t loginResultCategory() const { return loginInfo_.loginResultCategory; }
    bool isUserLogin() const { return loginInfo_.loginResultCategory == 1; }
    int32_t loginRequestState() const { return loginRequestState_; }
    bool isDeviceReady() const;
    std::string machineProductUuid();
    bool serverVersionMatches() const;
    std::wstring smsCountryCodeText() const;
    std::wstring smsPhoneText() const;

    // Recently used phone numbers, newest first (at most five).
    std::vector<std::wstring> recentPhones();
    void addRecentPhone(const std::string& phone);
    void removeRecentPhone(const std::wstring& phone);

    // IPC slots (public so tests may drive a detached model).
    void onUserLoginInfo(const shared::misc::user_login::UserLoginInfo& info);
    void onIpcDeviceInited(const IpcDeviceInited& notice);
    void onLogoutNotification();

    // For tests: where the DMI product uuid is read.
    void setProductUuidReader(std::function<std::string()> reader) { productUuidReader_ = std::move(reader); }

private:
    void subscribeIpc();
    void unsubscribeIpc();
    void applyLoginInfo(const shared::misc::user_login::UserLoginInfo& info);
    void recordLoginResult(const shared::misc::user_login::UserLoginInfo& info);
    void updateBusinessIdentity(const shared::misc::user_login::UserLoginInfo& info);
    void updateIdentityState();
    void updateRecentPhoneAfterSmsLogin(const shared::misc::user_login::UserLoginInfo& info);

    // User information.
    void onAccountChanged();
    void onLoggedOut();
    void handleUserInfoResponse(const std::string& requestedUserId, uint64_t generation, const UserInfo& reply);
    void completeUserInfoWaiters(const UserInfo& reply);
    void discardUserInfoWaiters(const char* reason);

    void realRequestSmsCode(const std::string& countryCode, const std::string& phone);
    void realCheckPoboToken(const std::string& token);
    void realCheckZoAccToken(const std::string& token, ZoAccTokenCheckContext context);
    // Posts `task` to the GUI thread while this model lives.
    void postToModel(std::function<void()> task) const;

    // Phone history file.
    void loadRecentPhones();
    void writeRecentPhone(const std::string& phone, int64_t time);
    void deleteRecentPhone(const std::string& phone);

    bool detached_;
    int32_t loginRequestState_ = -1;
    std::string smsCountryCode_;
    std::string smsPhone_;
    std::map<int64_t, std::wstring> recentPhoneHistory_;
    bool recentPhonesLoaded_ = false;
    IUserInfoApi* userInfoApi_;
    std::string clientVersion_;
    shared::misc::user_login::UserLoginInfo loginInfo_;
    UserInfo userInfo_;
    LoginIdentityState identityState_ = LoginIdentityState::kUnlogin;
    bool hasUserInfo_ = false;
    bool userInfoQueryInFlight_ = false;
    bool userInfoRefreshPending_ = false;
    uint64_t userInfoGeneration_ = 0;
    std::vector<UserInfoCallback> userInfoWaiters_;
    bool loginInfoReceived_ = false;
    std::string machineProductUuidCache_;
    std::function<std::string()> productUuidReader_;
};
