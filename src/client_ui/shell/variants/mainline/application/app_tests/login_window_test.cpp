// The login window of a signed-out client gives way to the home window once
// the user signs in, whether it was made shown or, at a start at login,
// hidden and brought forward later.

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

TEST(LoginWindow, GivesWayToTheHomeWindowOnSignInAlsoWhenMadeHidden) {
    MarrowApplication* app = MarrowApplication::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_FALSE(app->isLoggedIn()) << "nobody is signed in";
    WindowManager* windows = app->windowManager();
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "made shown" : "made hidden");
        // A login window of an earlier test would be taken again.
        windows->onSignedIn();
        ASSERT_NE(windows->createHomeWindow(shown), nullptr);
        QWidget* home = windows->homeWindow();
        auto* login = qobject_cast<login::LoginTopLevelWindow*>(windows->loginWindow());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->isVisible(), shown);
        windows->onActiveWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return login->isVisible(); })) << "the user opens the client";
        EXPECT_TRUE(home->isHidden());

        QPointer<QWidget> guard(login);
        Q_EMIT login->sigLoginSucceeded();
        EXPECT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); })) << "the login window goes";
        EXPECT_EQ(windows->loginWindow(), nullptr);
        EXPECT_TRUE(kit_test::waitUntil([&] { return home->isVisible(); })) << "the home window takes its place";
        home->hide();
    }
}

}  // namespace
}  // namespace client_ui::mainline
