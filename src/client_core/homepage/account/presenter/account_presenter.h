#pragma once

// Drives the home window's account popup: shows it in its user or guest
// form by the current login identity, fetches and shows the signed-in
// user's name and coin balance, and forwards the popup's logout and login
// buttons.
//
// Threading: main (GUI) thread only. The view owns the presenter; a
// user-information reply that arrives after the presenter is gone is
// dropped (weak callback).

#include <string>

#include "client_core/login/model/login_types.h"
#include "utils/thread_runtime/weak_callback.h"

class LoginModel;
namespace shared::business_api {
struct GetUserInfoResponse;
}

namespace client_core::account {

struct AccountViewModel {
    std::string name;         // the user's nickname
    std::string balanceText;  // the coin balance; "99999+" from 100000 on

    bool operator==(const AccountViewModel&) const = default;
};

class IAccountView {
public:
    virtual ~IAccountView() = default;
    virtual void showGuestAccount() = 0;
    // Afterwards the view calls onUserAccountShown.
    virtual void showUserAccount() = 0;
    virtual void showUserInfo(const AccountViewModel& model) = 0;
    virtual void closeAccountPopup() = 0;
    virtual void showLogoutConfirmation() = 0;
    virtual void requestLoginWindow() = 0;
};

// The balance as the popup shows it.
std::string accountBalanceText(uint64_t coins);

class AccountPresenter : public utils::thread_runtime::WeakCallbackOwner {
public:
    AccountPresenter(IAccountView* view, LoginModel* loginModel);
    ~AccountPresenter();
    AccountPresenter(const AccountPresenter&) = delete;
    AccountPresenter& operator=(const AccountPresenter&) = delete;

    void setLoginModel(LoginModel* loginModel);
    void detachLogin();
    void onLoginIdentityChanged(const void* sender, const LoginIdentityState& state);

    void onAccountEntryRequested();
    void onUserAccountShown();
    void requestLogoutConfirmation();
    void openLoginWindow();

private:
    void renderUserInfo(const shared::business_api::GetUserInfoResponse& reply);

    IAccountView* view_ = nullptr;
    LoginModel* loginModel_ = nullptr;
    LoginIdentityState identity_ = LoginIdentityState::kUnlogin;
};

}  // namespace client_core::account
