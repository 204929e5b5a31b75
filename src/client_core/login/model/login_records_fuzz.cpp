// Feeds outside bytes as server notifications to a login model through the
// IPC proxy's parser: login records (3), device notices (2) and logout
// notices (4) of any shape must never crash the model, and the identity it
// derives must always match the record it applied.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/login/model/login_model.h"
#include "client_core/main/ipc_svr_proxy.h"

namespace {

// Drops the account queries the model starts for a new user.
class NoUserInfo : public IUserInfoApi {
public:
    void getUserInfo(Callback) override {}
};

struct Checker {
    LoginModel* model = nullptr;
    void onRecord(const shared::misc::user_login::UserLoginInfo& info) {
        model->onUserLoginInfo(info);
        LoginIdentityState expected = LoginIdentityState::kUnlogin;
        if (info.isLoginSuccess && info.loginResultCategory == 1) expected = LoginIdentityState::kUser;
        if (info.isLoginSuccess && info.loginResultCategory == 2) expected = LoginIdentityState::kGuest;
        if (model->loginIdentityState() != expected) std::abort();
        if (model->loginRequestState() != (info.isLoginSuccess ? 1 : -1)) std::abort();
    }
    void onDevice(const IpcDeviceInited& notice) { model->onIpcDeviceInited(notice); }
    void onLogout() {
        model->onLogoutNotification();
        if (model->loginIdentityState() != LoginIdentityState::kUnlogin || model->loginRequestState() != -1) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NoUserInfo userInfo;
    static LoginModel* model = new LoginModel("1.0", &userInfo, true);
    static Checker checker{model};
    static IpcSvrProxy* proxy = [] {
        auto* p = new IpcSvrProxy();
        p->loginResultSignal.connect(
            utils::makeSignalSlot<const shared::misc::user_login::UserLoginInfo>(&checker, &Checker::onRecord));
        p->deviceInitedSignal.connect(utils::makeSignalSlot<const IpcDeviceInited>(&checker, &Checker::onDevice));
        p->logoutResultSignal.connect(utils::makeSignalSlot<>(&checker, &Checker::onLogout));
        return p;
    }();
    proxy->handleRecvData(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
