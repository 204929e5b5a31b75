#pragma once

// Signs the controlled machine's account in and out of the business backend:
// SMS-code, QR-code and account-token logins, automatic login from the
// stored token and user id (the plain form announces its end on
// loginCompleted and gives up after 6 attempts, the callback form calls its
// completion and gives up after 11), logout, and guest creation with
// buffered completions and up to 3 attempts. It keeps the login record the
// GUI client receives as its login response.
//
// Login state: -1 none, 0 a request in flight, 1 logged in. Guest state:
// -1 none, 0 creation under way, 1 guest identity created.
//
// Threading: every operation and every reply handler runs on the main loop;
// a backend reply is copied on the business API's thread and posted there,
// bound to the manager's lifetime. The pending guest completions have their
// own mutex, held while they run: a completion must not call requestGuest or
// resetGuest synchronously.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/business/business_state/user_login.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace shared::business_state {
class BusinessData;
}
namespace shared::business_api {
struct CommonResponse;
struct LoginResponse;
struct GetUserInfoResponse;
struct CreateGuestResponse;
}  // namespace shared::business_api
namespace foundation {
class ControlledState;
class ControlledSessionServices;
}  // namespace foundation

namespace host {

class LoginManager final : public utils::thread_runtime::WeakCallbackOwner {
public:
    using Completion = std::function<void(bool)>;

    LoginManager(foundation::ControlledState& state, shared::business_state::BusinessData& data,
                 utils::thread_runtime::ITaskRunner& mainLoop, foundation::ControlledSessionServices& services);
    ~LoginManager();
    LoginManager(const LoginManager&) = delete;
    LoginManager& operator=(const LoginManager&) = delete;

    utils::Signal<const shared::misc::user_login::UserLoginResult> loginCompleted;
    utils::Signal<> loggedOut;

    void login(const std::string& countryCode, const std::string& phoneNumber, const std::string& code);
    void loginByQrCode(const std::string& jumpUrl, const std::string& token);
    void loginByPoboToken(const std::string& token);
    void loginByZoAccToken(const std::string& token);
    // False when no complete stored credentials exist (nothing happens);
    // true when a login started or one is already under way or done.
    bool autoLogin();
    bool autoLogin(const Completion& completion);
    void logout();
    void requestGuest(Completion completion);
    void respondLogin(int32_t loginType);
    void onDeviceInitialized(bool success, const std::string& clientId, const std::string& deviceId);

    bool isLoggedIn() const { return loginState_ == 1; }
    bool isGuestReady() const { return guestState_ == 1; }
    int32_t loginState() const { return loginState_; }
    shared::misc::user_login::UserLoginInfo loginInfo() const { return info_; }

    // Forgets the login in memory and in the identity store; emits nothing.
    void clearCredentials();
    // Forgets the login in memory only.
    void resetLoginState();
    // Drops the guest identity; running attempts end unanswered.
    void resetGuest();

private:
    // One of the four credential logins: its login type, its name in the
    // log lines, and whether code 1120 clears the stored credentials.
    struct CredentialLogin {
        int32_t type;
        const char* name;
        bool clearOnExpired;
    };
    struct AutoLoginRequest;

    template <typename Reply>
    std::function<void(const Reply&)> onMainLoop(std::function<void(const Reply&)> handler);
    void startCredentialLogin(
        const CredentialLogin& kind,
        const std::function<void(std::function<void(const shared::business_api::LoginResponse&)>)>& send);
    void handleCredentialReply(const CredentialLogin& kind, const shared::business_api::LoginResponse& reply);
    bool startAutoLogin(const std::shared_ptr<Completion>& completion);
    void handleAutoLoginReply(const AutoLoginRequest& request, const shared::business_api::GetUserInfoResponse& reply);
    void finishAutoLogin(const std::shared_ptr<Completion>& completion, bool loggedIn, bool exhausted);
    void createGuest(const utils::thread_runtime::CallbackGuardPtr& guard, int remainingAttempts);
    void completeGuest();
    void applyLoginState(bool loggedIn);
    void refreshReportingContext();

    foundation::ControlledState& state_;
    shared::business_state::BusinessData& data_;
    utils::thread_runtime::ITaskRunner& mainLoop_;
    foundation::ControlledSessionServices& services_;
    int32_t loginState_ = -1;
    int32_t guestState_ = -1;
    shared::misc::user_login::UserLoginInfo info_;
    uint64_t loginGeneration_ = 0;
    int32_t plainAutoLoginAttempts_ = 0;
    int32_t callbackAutoLoginAttempts_ = 0;
    std::mutex guestCompletionsMutex_;
    std::vector<Completion> guestCompletions_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> guestAttempts_;
};

}  // namespace host
