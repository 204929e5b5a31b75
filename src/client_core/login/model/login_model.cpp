#include "client_core/login/model/login_model.h"

#include <chrono>

#include "client_core/login/model/login_identity_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace {

constexpr const char* kTag = "Client.Login";
constexpr const char* kEveryVersion = "255.255.255.255";

using shared::misc::user_login::UserLoginInfo;

class BusinessUserInfoApi : public IUserInfoApi {
public:
    void getUserInfo(Callback done) override { shared::business_api::getUserInfo(done); }
};

IUserInfoApi* businessUserInfoApi() {
    static BusinessUserInfoApi api;
    return &api;
}

IpcSvrProxy* ipcProxy() {
    auto* core = client_core::ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

LoginIdentityState identityOf(const UserLoginInfo& info) {
    if (!info.isLoginSuccess) return LoginIdentityState::kUnlogin;
    if (info.loginResultCategory == 1) return LoginIdentityState::kUser;
    if (info.loginResultCategory == 2) return LoginIdentityState::kGuest;
    return LoginIdentityState::kUnlogin;
}

int64_t nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const char* loginIdentityStateText(LoginIdentityState state) {
    switch (state) {
        case LoginIdentityState::kUnlogin: return "unlogin";
        case LoginIdentityState::kGuest: return "guest";
        case LoginIdentityState::kUser: return "user";
    }
    return "unknown";
}

std::string zoAccTokenCheckContextText(ZoAccTokenCheckContext context) {
    switch (context) {
        case ZoAccTokenCheckContext::ApplicationStartup: return "ApplicationStartup";
        case ZoAccTokenCheckContext::RunningApplicationLaunch: return "RunningApplicationLaunch";
    }
    return "Unknown(" + std::to_string(static_cast<int32_t>(context)) + ")";
}

LoginModel::LoginModel(std::string clientVersion) : LoginModel(std::move(clientVersion), businessUserInfoApi(), false) {}

LoginModel::LoginModel(std::string clientVersion, IUserInfoApi* userInfoApi, bool detached)
    : detached_(detached), userInfoApi_(userInfoApi), clientVersion_(std::move(clientVersion)),
      productUuidReader_(&platform::readDmiProductUuid) {
    if (!detached_) subscribeIpc();
}

LoginModel::~LoginModel() {
    if (!detached_) unsubscribeIpc();
    invalidateWeakCallbacks();
}

void LoginModel::subscribeIpc() {
    IpcSvrProxy* proxy = ipcProxy();
    if (!proxy) return;
    proxy->loginResultSignal.connect(utils::makeSignalSlot<const UserLoginInfo>(this, &LoginModel::onUserLoginInfo));
    proxy->deviceInitedSignal.connect(utils::makeSignalSlot<const IpcDeviceInited>(this, &LoginModel::onIpcDeviceInited));
    proxy->logoutResultSignal.connect(utils::makeSignalSlot<>(this, &LoginModel::onLogoutNotification));
}

void LoginModel::unsubscribeIpc() {
    IpcSvrProxy* proxy = ipcProxy();
    if (!proxy) return;
    proxy->loginResultSignal.disconnect(utils::makeSignalSlot<const UserLoginInfo>(this, &LoginModel::onUserLoginInfo));
    proxy->deviceInitedSignal.disconnect(
        utils::makeSignalSlot<const IpcDeviceInited>(this, &LoginModel::onIpcDeviceInited));
    proxy->logoutResultSignal.disconnect(utils::makeSignalSlot<>(this, &LoginModel::onLogoutNotification));
}

void LoginModel::postToModel(std::function<void()> task) const {
    auto* core = client_core::ClientCore::instance();
    if (core) core->postMainThreadTask(weakCallback(std::move(task)));
}

// --- Login commands ---

bool LoginModel::loginBySms(const std::string& countryCode, const std::string& phone, const std::string& code) {
    if (smsCountryCode_.empty() || smsPhone_.empty()) {
        ORVO_LOG_WARN(kTag) << "sms_login result=failed reason=request_identity_missing";
        UserLoginInfo failed;
        failed.loginType = 2;
        loginResult.emit(this, failed);
        return true;
    }
    if (countryCode != smsCountryCode_ || phone != smsPhone_) {
        ORVO_LOG_WARN(kTag) << "sms_login result=failed reason=request_identity_mismatch";
        return false;
    }
    loginRequestState_ = 0;
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->loginSms(smsCountryCode_, smsPhone_, code);
    return true;
}

void LoginModel::loginByPoboToken(const std::string& token) {
    loginRequestState_ = 0;
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->loginPoboToken(token);
}

void LoginModel::loginByZoToken(const std::string& token) {
    loginRequestState_ = 0;
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->loginZoToken(token);
}

void LoginModel::loginByQrCode(const std::string& token, const std::string& jumpUrl) {
    loginRequestState_ = 0;
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->loginQrCode(token, jumpUrl);
}

void LoginModel::requestAutoLogin() {
    loginRequestState_ = 0;
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->autoLogin();
}

void LoginModel::logout() {
    ORVO_LOG_INFO(kTag) << "logout_request result=started previous_identity="
                        << loginIdentityStateText(loginIdentityState());
    applyLoginInfo(UserLoginInfo{});
    if (IpcSvrProxy* proxy = ipcProxy()) proxy->logout();
}

// --- Records from the server ---

void LoginModel::onUserLoginInfo(const UserLoginInfo& info) {
    applyLoginInfo(info);
    switch (info.loginType) {
        case 1: autoLoginFinished.emit(this); break;
        case 2:
            updateRecentPhoneAfterSmsLogin(info);
            loginResult.emit(this, info);
            break;
        case 3:
        case 5:
        case 6: loginResult.emit(this, info); break;
        case 7: guestLoginFinished.emit(this); break;
        default: ORVO_LOG_WARN(kTag) << "login_event result=ignored reason=unknown_type type=" << info.loginType;
    }
}

void LoginModel::applyLoginInfo(const UserLoginInfo& info) {
    const LoginIdentityState before = identityOf(loginInfo_);
    const bool accountChanged = info.userId != loginInfo_.userId;
    if (accountChanged) onAccountChanged();
    loginInfoReceived_ = true;
    recordLoginResult(info);
    updateBusinessIdentity(info);
    shared::business_api::setDeviceIdentity(uuid(), deviceId());
    const LoginIdentityState after = identityOf(loginInfo_);
    if (after == LoginIdentityState::kUser && (before != LoginIdentityState::kUser || accountChanged)) {
        ORVO_LOG_INFO(kTag) << "user_info_query result=login_triggered generation=" << userInfoGeneration_;
        queryUserInfo({});
    }
    loginInfoChanged.emit(this, loginInfo_);
    updateIdentityState();
}

void LoginModel::recordLoginResult(const UserLoginInfo& info) {
    if (info.isLoginSuccess) {
        ORVO_LOG_INFO(kTag) << "login_result result=success type=" << info.loginType
                            << " device_initialized=" << info.isDeviceInited << " client_id=" << info.clientId
                            << " device_id=" << info.deviceId << " has_user=" << !info.userId.empty();
    } else if (info.errorCode != 0) {
        ORVO_LOG_WARN(kTag) << "login_result result=failed type=" << info.loginType << " code=" << info.errorCode
                            << " device_initialized=" << info.isDeviceInited;
    } else {
        ORVO_LOG_INFO(kTag) << "login_result result=logged_out";
    }
    loginInfo_ = info;
    loginRequestState_ = info.isLoginSuccess ? 1 : -1;
    if (info.loginResultCategory == 0 && !info.isLoginSuccess) onLoggedOut();
}

void LoginModel::updateBusinessIdentity(const UserLoginInfo& info) {
    switch (info.loginResultCategory) {
        case 1: shared::business_api::setLoginIdentity(info.token, info.userId); break;
        case 2: shared::business_api::setGuestIdentity(info.guestToken, info.guestId); break;
        case 0: shared::business_api::setGuestIdentity({}, {}); break;
        default:
            ORVO_LOG_ERROR(kTag) << "login_identity result=failed reason=unknown_category category="
                                 << info.loginResultCategory;
    }
}

void LoginModel::updateIdentityState() {
    const LoginIdentityState current = identityOf(loginInfo_);
    if (current == identityState_) return;
    ORVO_LOG_INFO(kTag) << "login_identity_state result=changed previous=" << loginIdentityStateText(identityState_)
                        << " current=" << loginIdentityStateText(current);
    identityState_ = current;
    loginIdentityStateChanged.emit(this, identityState_);
}

void LoginModel::onLogoutNotification() {
    ORVO_LOG_INFO(kTag) << "logout_notification result=received current_identity="
                        << loginIdentityStateText(loginIdentityState());
    if (loginIdentityState() != LoginIdentityState::kUnlogin) {
        applyLoginInfo(UserLoginInfo{});
    } else {
        updateIdentityState();
    }
    loginRequestState_ = -1;
    logoutNotified.emit(this);
}

void LoginModel::onIpcDeviceInited(const IpcDeviceInited& notice) {
    ORVO_LOG_INFO(kTag) << "device_initialization result=received initialized=" << notice.isDeviceInited
                        << " client_id=" << notice.clientId << " device_id=" << notice.deviceId;
    loginInfo_.isDeviceInited = notice.isDeviceInited;
    loginInfo_.clientId = notice.clientId;
    loginInfo_.deviceId = notice.deviceId;
    shared::business_api::setDeviceIdentity(uuid(), deviceId());
    deviceInitialized.emit(this, notice);
}

// --- Accessors ---

LoginIdentityState LoginModel::loginIdentityState() const { return identityOf(loginInfo_); }

std::string LoginModel::userId() const {
    if (!loginInfo_.userId.empty()) return loginInfo_.userId;
    if (loginInfoReceived_) return {};
    return readLoginIdentityValue("userId");
}

std::string LoginModel::uuid() const {
    return loginInfo_.clientId.empty() ? readLoginIdentityValue("uuid") : loginInfo_.clientId;
}

std::string LoginModel::deviceId() const {
    return loginInfo_.deviceId.empty() ? readLoginIdentityValue("deviceId") : loginInfo_.deviceId;
}

std::wstring LoginModel::nickName() const { return utils::string::utf8ToWide(loginInfo_.nickName); }

std::wstring LoginModel::displayName() const {
    const std::wstring name = nickName();
    if (name.empty()) return L"Unknown";
    const size_t first = name.find(L' ');
    if (first == std::wstring::npos) return name;
    const size_t second = name.find(L' ', first + 1);
    return name.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

bool LoginModel::isDeviceReady() const { return loginInfo_.isDeviceInited && !deviceId().empty(); }

std::string LoginModel::machineProductUuid() {
    if (machineProductUuidCache_.empty() && productUuidReader_) machineProductUuidCache_ = productUuidReader_();
    return machineProductUuidCache_;
}

bool LoginModel::serverVersionMatches() const {
    return clientVersion_ == kEveryVersion || loginInfo_.serverVersion == kEveryVersion ||
           clientVersion_ == loginInfo_.serverVersion;
}

std::wstring LoginModel::smsCountryCodeText() const { return L"+" + utils::string::utf8ToWide(smsCountryCode_); }

std::wstring LoginModel::smsPhoneText() const { return utils::string::utf8ToWide(smsPhone_); }

// --- Phone history ---

void LoginModel::updateRecentPhoneAfterSmsLogin(const UserLoginInfo& info) {
    if (info.errorCode != 0) return;
    if (smsCountryCode_.empty() || smsPhone_.empty()) {
        ORVO_LOG_WARN(kTag) << "recent_phone_update result=skipped reason=login_identity_missing";
        return;
    }
    addRecentPhone("+" + smsCountryCode_ + " " + smsPhone_);
    smsCountryCode_.clear();
    smsPhone_.clear();
}

void LoginModel::addRecentPhone(const std::string& phone) {
    if (phone.empty()) return;
    if (recentPhoneHistory_.empty() && !recentPhonesLoaded_) {
        loadRecentPhones();
        recentPhonesLoaded_ = true;
    }
    if (recentPhoneHistory_.size() >= kMaxRecentPhones) removeRecentPhone(recentPhoneHistory_.begin()->second);
    const std::wstring wide = utils::string::utf8ToWide(phone);
    for (auto it = recentPhoneHistory_.begin(); it != recentPhoneHistory_.end(); ++it) {
        if (it->second == wide) {
            recentPhoneHistory_.erase(it);
            break;
        }
    }
    // Keys are unique: two uses within one microsecond still both count.
    int64_t time = nowMicroseconds();
    if (!recentPhoneHistory_.empty() && time <= recentPhoneHistory_.rbegin()->first) {
        time = recentPhoneHistory_.rbegin()->first + 1;
    }
    recentPhoneHistory_[time] = wide;
    writeRecentPhone(phone, time);
}

void LoginModel::removeRecentPhone(const std::wstring& phone) {
    if (phone.empty()) return;
    for (auto it = recentPhoneHistory_.begin(); it != recentPhoneHistory_.end(); ++it) {
        if (it->second == phone) {
            // Converted first: `phone` may refer to the entry being erased.
            const std::string utf8 = utils::string::wideToUtf8(phone);
            recentPhoneHistory_.erase(it);
            deleteRecentPhone(utf8);
            return;
        }
    }
}

std::vector<std::wstring> LoginModel::recentPhones() {
    if (!recentPhonesLoaded_) {
        loadRecentPhones();
        recentPhonesLoaded_ = true;
    }
    std::vector<std::wstring> phones;
    for (auto it = recentPhoneHistory_.rbegin(); it != recentPhoneHistory_.rend(); ++it) phones.push_back(it->second);
    return phones;
}
