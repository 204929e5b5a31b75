// The session context's copy of the sign-in identity and the line it logs.

#include "client_ui/shell/variants/mainline/application/session/session_context.h"

#include <gtest/gtest.h>

#include <string>

#include "client_core/login/model/login_model.h"
#include "utils/log/log_test_util.h"

namespace client_ui::mainline {
namespace {

// A detached model whose identity the test chooses.
class FixedIdentityModel : public LoginModel {
public:
    explicit FixedIdentityModel(LoginIdentityState state) : LoginModel("1.0", nullptr, true), state_(state) {}
    LoginIdentityState loginIdentityState() const override { return state_; }

private:
    LoginIdentityState state_;
};

TEST(SessionContextTest, LoginIdentityIsCopiedAndNamedInTheLog) {
    struct Case {
        LoginIdentityState state;
        int identity;
        const char* logged;
    };
    // Start from a value none of the cases gives, so each one is written.
    const Case cases[] = {
        {LoginIdentityState::kUser, 2, "LoginIdentityState: kUser"},
        {LoginIdentityState::kGuest, 1, "LoginIdentityState: kGuest"},
        {LoginIdentityState::kUnlogin, 0, "LoginIdentityState: kUnlogin"},
    };
    for (const Case& c : cases) {
        const FixedIdentityModel model(c.state);
        SessionContext context;
        context.loginIdentity = 9;
        orvo_test::StderrCapture capture;
        context.updateLoginIdentity(&model);
        const std::string logged = capture.finish();
        EXPECT_EQ(context.loginIdentity, c.identity) << c.logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    SessionContext untouched;
    untouched.loginIdentity = 9;
    untouched.updateLoginIdentity(nullptr);
    EXPECT_EQ(untouched.loginIdentity, 9) << "no model leaves the identity as it was";
}

}  // namespace
}  // namespace client_ui::mainline
