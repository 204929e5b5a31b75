// The login model's results as the application takes them: the first
// auto-login result brings up the first window (the login window while
// nobody is signed in), later ones are reconnects that only follow a change
// of identity; a guest sign-in and a sign-out move the session's identity.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"
#include "tests/support/signed_in_user.h"

namespace client_ui::mainline {
namespace {

using shared::misc::user_login::UserLoginInfo;

constexpr int kAutoLogin = 1;
constexpr int kGuestLogin = 7;

UserLoginInfo autoLoginResult(bool signedIn) {
    UserLoginInfo info = signedIn ? orvo_test::signedInUser("auto-user") : UserLoginInfo{};
    info.loginType = kAutoLogin;
    info.serverVersion = shared::business_state::getAppVersion();
    return info;
}

class AutoLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        login_ = app_->clientCore()->modelContext()->loginModel();
        ASSERT_NE(login_, nullptr);
        windows_ = app_->windowManager();
        session_ = app_->sessionContext();
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        if (login_) login_->onLogoutNotification();
    }

    MarrowApplication* app_ = nullptr;
    std::shared_ptr<LoginModel> login_;
    WindowManager* windows_ = nullptr;
    SessionContext* session_ = nullptr;
};

TEST_F(AutoLoginTest, TheFirstResultShowsTheLoginWindowAndASignInOnReconnectReplacesIt) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    ASSERT_FALSE(windows_->hasHomeWindow()) << "no window before the first auto-login result";
    login_->onUserLoginInfo(autoLoginResult(false));
    ASSERT_TRUE(kit_test::waitUntil([&] { return windows_->hasHomeWindow(); }));
    EXPECT_NE(windows_->loginWindow(), nullptr) << "nobody is signed in";
    EXPECT_EQ(session_->loginIdentity, 0);
    EXPECT_TRUE(session_->autoLoginRestorePending) << "a later sign-in still restores the lock";
    windows_->loginWindow()->show();

    // A reconnect that still signs nobody in leaves the lock waiting for the
    // sign-in to come.
    login_->onUserLoginInfo(autoLoginResult(false));
    bool handled = false;
    QMetaObject::invokeMethod(app_, [&handled] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(kit_test::waitUntil([&] { return handled; }));
    EXPECT_TRUE(session_->autoLoginRestorePending);
    EXPECT_NE(windows_->loginWindow(), nullptr);

    login_->onUserLoginInfo(autoLoginResult(true));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->loginIdentity == 2; }));
    EXPECT_EQ(windows_->loginWindow(), nullptr) << "the login window gives way to the home window";
    EXPECT_TRUE(kit_test::waitUntil([&] { return windows_->isHomeWindowVisible(); }));
    EXPECT_FALSE(session_->autoLoginRestorePending);

    // The same identity again is a reconnect that changes nothing; a
    // sign-out then goes back to the login window.
    login_->onUserLoginInfo(autoLoginResult(true));
    app_->setLogout();
    EXPECT_EQ(session_->loginIdentity, 0);
    EXPECT_NE(windows_->loginWindow(), nullptr);
    app_->setLogout();
    EXPECT_EQ(session_->loginIdentity, 0) << "a second sign-out is nothing new";
}

// A reconnect that finds nobody signed in leaves the lock's restore to the
// sign-in that comes later.
TEST_F(AutoLoginTest, AReconnectStillSignedOutKeepsTheRestoreForTheSignIn) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    ASSERT_FALSE(windows_->hasHomeWindow()) << "no window before the first auto-login result";
    login_->onUserLoginInfo(autoLoginResult(false));
    ASSERT_TRUE(kit_test::waitUntil([&] { return windows_->hasHomeWindow(); }));
    ASSERT_TRUE(session_->autoLoginRestorePending);

    login_->onUserLoginInfo(autoLoginResult(false));
    EXPECT_EQ(session_->loginIdentity, 0);
    EXPECT_TRUE(session_->autoLoginRestorePending) << "nobody signed in yet";

    login_->onUserLoginInfo(autoLoginResult(true));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->loginIdentity == 2; }));
    EXPECT_FALSE(session_->autoLoginRestorePending) << "the sign-in restores the lock once";
}

TEST_F(AutoLoginTest, AGuestSignInMovesTheSessionsIdentity) {
    UserLoginInfo guest;
    guest.loginType = kGuestLogin;
    guest.loginResultCategory = 2;
    guest.isLoginSuccess = true;
    guest.guestId = "guest-1";
    login_->onUserLoginInfo(guest);
    EXPECT_TRUE(kit_test::waitUntil([&] { return session_->loginIdentity == 1; }));
}

}  // namespace
}  // namespace client_ui::mainline
