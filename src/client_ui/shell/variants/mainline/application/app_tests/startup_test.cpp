// The start-up main() runs after the application is built: the desktop-wide
// key path, the splash of a start by hand (an automatic start at sign-in
// shows none and waits to be asked for a window), and the upgrade check that
// lets the core services start. Each test is a process of its own, so each
// starts the application once.

#include <gtest/gtest.h>

#include <QSplashScreen>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/variants/mainline/application/app_tests/app_test_env.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"

namespace client_ui::mainline {
namespace {

bool startApplication(MarrowApplication* app) {
    int argc = 1;
    char name[] = "orvo";
    char* argv[] = {name, nullptr};
    return app->startup(argc, argv);
}

// The splash stays until the first auto-login result brings up the first
// window, here the login window of a signed-out client.
void announceSignedOut(MarrowApplication* app) {
    auto login = app->clientCore()->modelContext()->loginModel();
    ASSERT_NE(login, nullptr);
    shared::misc::user_login::UserLoginInfo signedOut;
    signedOut.loginType = 1;
    signedOut.serverVersion = shared::business_state::getAppVersion();
    login->onUserLoginInfo(signedOut);
    ASSERT_TRUE(kit_test::waitUntil([&] { return app->windowManager()->loginWindow() != nullptr; }));
}

TEST(Startup, AStartByHandShowsTheSplashUntilTheFirstWindow) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->keyboardManager(), nullptr);
    ASSERT_TRUE(startApplication(app));
    EXPECT_NE(app->keyboardManager(), nullptr);
    QSplashScreen* splash = app->windowManager()->splashScreen();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(app->windowManager()->showOnCreate());
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));

    ASSERT_NO_FATAL_FAILURE(announceSignedOut(app));
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->windowManager()->loginWindow()->isVisible(); }));
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
}

TEST(Startup, AnAutomaticStartShowsNoSplashAndNoWindowOfItsOwn) {
    if (!mainline_app_test::firstTestOfProcess()) GTEST_SKIP() << "needs an application no test has used yet";
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    app->sessionContext()->isAutoRun = true;
    ASSERT_TRUE(startApplication(app));
    EXPECT_NE(app->keyboardManager(), nullptr);
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
    EXPECT_FALSE(app->windowManager()->showOnCreate());
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));
    ASSERT_NO_FATAL_FAILURE(announceSignedOut(app));
    EXPECT_TRUE(app->windowManager()->loginWindow()->isHidden()) << "the client waits in the tray";
}

}  // namespace
}  // namespace client_ui::mainline
