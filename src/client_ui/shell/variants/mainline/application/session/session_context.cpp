#include "client_ui/shell/variants/mainline/application/session/session_context.h"

#include "client_core/login/model/login_model.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {

void SessionContext::updateLoginIdentity(const LoginModel* model) {
    if (!model) return;
    loginIdentity = static_cast<int>(model->loginIdentityState());
    const char* text = loginIdentity == 2   ? "LoginIdentityState: kUser"
                       : loginIdentity == 1 ? "LoginIdentityState: kGuest"
                                            : "LoginIdentityState: kUnlogin";
    ORVO_LOG_INFO("Client.Core") << text;
}

}  // namespace client_ui::mainline
