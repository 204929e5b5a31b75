// The start-up main() runs after the application is built: the desktop-wide
// key path, the splash of a start by hand (an automatic start at sign-in
// shows none and waits to be asked for a window), and the upgrade check that
// lets the core services start. Each test is a process of its own, so each
// starts the application once.

#include <gtest/gtest.h>

#include <QSplashScreen>

#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

bool startApplication(MarrowApplication* app) {
    int argc = 1;
    char name[] = "orvo";
    char* argv[] = {name, nullptr};
    return app->startup(argc, argv);
}

TEST(Startup, AStartByHandShowsTheSplash) {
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
}

TEST(Startup, AnAutomaticStartShowsNoSplashAndNoWindowOfItsOwn) {
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    app->sessionContext()->isAutoRun = true;
    ASSERT_TRUE(startApplication(app));
    EXPECT_NE(app->keyboardManager(), nullptr);
    EXPECT_EQ(app->windowManager()->splashScreen(), nullptr);
    EXPECT_FALSE(app->windowManager()->showOnCreate());
    EXPECT_TRUE(kit_test::waitUntil([&] { return app->upgradeCoordinator()->isStartupCompleted(); }));
}

}  // namespace
}  // namespace client_ui::mainline
