#include "client_core/homepage/account/presenter/account_presenter.h"

#include "client_core/login/model/login_model.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "utils/log/log.h"

namespace client_core::account {
namespace {

constexpr const char* kTag = "Client.Account";
constexpr uint64_t kBalanceShownUpTo = 99999;

auto identitySlot(AccountPresenter* presenter) {
    return utils::makeSignalSlot<const LoginIdentityState>(presenter, &AccountPresenter::onLoginIdentityChanged);
}

}  // namespace

std::string accountBalanceText(uint64_t coins) { return coins > kBalanceShownUpTo ? "99999+" : std::to_string(coins); }

AccountPresenter::AccountPresenter(IAccountView* view, LoginModel* loginModel) : view_(view) {
    setLoginModel(loginModel);
}

AccountPresenter::~AccountPresenter() {
    detachLogin();
    invalidateWeakCallbacks();
}

void AccountPresenter::setLoginModel(LoginModel* loginModel) {
    if (loginModel && loginModel == loginModel_) return;
    detachLogin();
    loginModel_ = loginModel;
    if (!loginModel_) {
        identity_ = LoginIdentityState::kUnlogin;
        return;
    }
    identity_ = loginModel_->loginIdentityState();
    loginModel_->loginIdentityStateChanged.connect(identitySlot(this));
}

void AccountPresenter::detachLogin() {
    if (!loginModel_) return;
    loginModel_->loginIdentityStateChanged.disconnect(identitySlot(this));
    loginModel_ = nullptr;
}

void AccountPresenter::onLoginIdentityChanged(const void*, const LoginIdentityState& state) { identity_ = state; }

void AccountPresenter::onAccountEntryRequested() {
    if (!view_) return;
    if (identity_ == LoginIdentityState::kUser) {
        ORVO_LOG_INFO(kTag) << "account_entry result=requested identity=user";
        view_->showUserAccount();
        return;
    }
    ORVO_LOG_INFO(kTag) << "account_entry result=shown identity=guest";
    view_->showGuestAccount();
}

void AccountPresenter::onUserAccountShown() {
    ORVO_LOG_INFO(kTag) << "account_user_info result=requested";
    if (!loginModel_) return;
    loginModel_->queryUserInfo(
        weakCallback([this](const shared::business_api::GetUserInfoResponse& reply) { renderUserInfo(reply); }));
}

void AccountPresenter::renderUserInfo(const shared::business_api::GetUserInfoResponse& reply) {
    const int32_t error = reply.code != 0 || reply.http_code == 200 ? reply.code : reply.http_code;
    if (error != 0 || !view_) return;
    view_->showUserInfo(AccountViewModel{reply.nickname, accountBalanceText(reply.coinBalance)});
}

void AccountPresenter::requestLogoutConfirmation() {
    if (!view_) return;
    ORVO_LOG_INFO(kTag) << "logout_confirmation result=requested source=account";
    view_->closeAccountPopup();
    view_->showLogoutConfirmation();
}

void AccountPresenter::openLoginWindow() {
    if (!view_) return;
    ORVO_LOG_INFO(kTag) << "login_window result=requested source=account";
    view_->requestLoginWindow();
}

}  // namespace client_core::account
